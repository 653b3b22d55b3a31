/*
 * Reads and writes INI text. Parse walks the text line by line, trims each line and sorts it into
 * blank, comment, header or entry; comment lines wait in a pending list until a later line decides
 * which section owns them. Entries go through Section::Set, so a repeated key overwrites its first
 * value in place and a repeated header continues the earlier section. Serialize renders each
 * section into a block and joins the blocks with one empty line; WriteValue quotes just what
 * ReadValue would strip, so written values read back unchanged or the write fails.
 */
#include "ini/ini.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "format/format.h"

namespace ini {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot return npos here, since a non-space character exists at first.
  return s.substr(first, s.find_last_not_of(kWhiteSpace) - first + 1);
}

bool IsQuote(char c) { return c == '"' || c == '\''; }
bool StartsComment(std::string_view s) { return !s.empty() && (s.front() == ';' || s.front() == '#'); }

// A value quoted as a whole keeps comment characters inside the quotes;
// otherwise a comment character ends the value.
std::string ReadValue(std::string_view raw) {
  const std::string_view v = Trim(raw);
  if (!v.empty() && IsQuote(v.front())) {
    // Looks for the same quote the value opens with, from index 1; e.g. in "a"b" the match at 2 is
    // followed by b", so the value falls through and is kept whole.
    const auto close = v.find(v.front(), 1);
    if (close != std::string_view::npos) {
      const std::string_view after = Trim(v.substr(close + 1));
      if (after.empty() || StartsComment(after)) return std::string(v.substr(1, close - 1));
    }
  }
  // The min covers a value with no comment character; e.g. "v ; note" yields v.
  return std::string(Trim(v.substr(0, std::min(v.find_first_of(";#"), v.size()))));
}

bool HoldsLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Quotes a value that the reader would otherwise change: surrounding white
// space, comment characters, or a leading quote. Empty when no quoting works.
std::optional<std::string> WriteValue(std::string_view value) {
  // An empty value needs no quotes because the reader yields an empty string for it; = and :
  // inside a value stay bare since the reader splits only at the first delimiter.
  const bool needsQuotes = !value.empty() && (kWhiteSpace.find(value.front()) != std::string_view::npos ||
                                              kWhiteSpace.find(value.back()) != std::string_view::npos ||
                                              value.find_first_of(";#") != std::string_view::npos ||
                                              IsQuote(value.front()));
  if (!needsQuotes) return std::string(value);
  // The chosen quote must not occur inside the value, since the reader ends the quoted part at its
  // first repeat; a value holding both quotes, like a"b'c;, cannot be written.
  for (const char quote : {'"', '\''}) {
    if (value.find(quote) == std::string_view::npos) return quote + std::string(value) + quote;
  }
  return std::nullopt;
}

}  // namespace

const std::string* Section::Find(std::string_view key) const {
  for (const Line& line : lines_) {
    // Set is the only way keys are added and it updates an existing key, so at most one line
    // matches.
    if (!line.isComment && line.text == key) return &line.value;
  }
  return nullptr;
}

void Section::Set(std::string_view key, std::string_view value) {
  for (Line& line : lines_) {
    if (!line.isComment && line.text == key) {
      line.value = value;
      return;
    }
  }
  lines_.push_back({false, std::string(key), std::string(value)});
}

base::Result<File> File::Parse(std::string_view text) {
  // Only a mark at the very start of the text is dropped; one further on stays part of its line.
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  File file;
  Section* current = &file.default_;
  std::vector<std::string> pendingComments;
  const auto flushComments = [&] {
    for (std::string& comment : pendingComments) current->lines_.push_back({true, std::move(comment), {}});
    pendingComments.clear();
  };

  int number = 0;
  while (!text.empty()) {
    // The last line may lack a line feed; the min keeps both the substring and the prefix removal
    // in range.
    const auto end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    // Blank and comment lines are counted too, so errors name the line as it stands in the text.
    ++number;

    // Comments that an empty line parts from the next header stay with the
    // section above, where the writer puts a section's trailing comments.
    if (line.empty()) {
      flushComments();
      continue;
    }
    if (StartsComment(line)) {
      pendingComments.emplace_back(line);
      continue;
    }
    if (line.front() == '[') {
      // rfind takes the last bracket, so [a]b] names a]b; anything after it is ignored.
      const auto close = line.rfind(']');
      if (close == std::string_view::npos) return format::Errorf("line %d: unclosed section", number);
      const std::string_view name = Trim(line.substr(1, close - 1));
      // Checked before SectionOrAppend, which would then always find the name; an empty name, as
      // in [], selects the default section and counts as repeated.
      const bool isNew = !name.empty() && file.Find(name) == nullptr;
      // current is reassigned right after the append, which may move the vector's existing
      // sections.
      current = &file.SectionOrAppend(name);
      // Comments before a new header belong to it; a repeated header merges
      // into the first section, so its comments join that section's body.
      if (isNew) {
        current->leadingComments_ = std::move(pendingComments);
        pendingComments.clear();
      } else {
        flushComments();
      }
      continue;
    }
    const auto delimiter = line.find_first_of("=:");
    if (delimiter == std::string_view::npos) return format::Errorf("line %d: key-value delimiter not found", number);
    const std::string_view key = Trim(line.substr(0, delimiter));
    if (key.empty()) return format::Errorf("line %d: empty key name", number);
    // Flushed before Set so the comments stay above the entry they preceded.
    flushComments();
    current->Set(key, ReadValue(line.substr(delimiter + 1)));
  }
  flushComments();
  return file;
}

const Section* File::Find(std::string_view name) const {
  if (name.empty()) return &default_;
  for (const Section& section : sections_) {
    if (section.name_ == name) return &section;
  }
  return nullptr;
}

// Reuses the const lookup and casts the result back, as this object is itself non-const.
Section* File::findMutable(std::string_view name) { return const_cast<Section*>(std::as_const(*this).Find(name)); }

Section& File::SectionOrAppend(std::string_view name) {
  if (Section* section = findMutable(name)) return *section;
  return sections_.emplace_back(std::string(name));
}

base::Result<std::string> File::Serialize() const {
  std::vector<std::string> blocks;
  // Only the default section can give an empty block, as named ones carry a header; empty blocks
  // are skipped so the output does not start with an empty line.
  const auto render = [&blocks](const Section& section, bool withHeader) -> base::Status {
    std::string block;
    for (const std::string& comment : section.leadingComments_) block.append(comment).append("\n");
    if (withHeader) {
      if (HoldsLineBreak(section.name_)) return format::Errorf("section name %q holds a line break", section.name_);
      block.append("[").append(section.name_).append("]\n");
    }
    for (const Section::Line& line : section.lines_) {
      if (line.isComment) {
        block.append(line.text).append("\n");
        continue;
      }
      // A line break would split the entry and let its rest parse as a further line, such as a
      // header.
      if (HoldsLineBreak(line.text) || HoldsLineBreak(line.value)) {
        return format::Errorf("key %q of section %q holds a line break", line.text, section.name_);
      }
      const auto value = WriteValue(line.value);
      if (!value) return format::Errorf("value of key %q of section %q cannot be quoted", line.text, section.name_);
      block.append(line.text).append("=").append(*value).append("\n");
    }
    if (!block.empty()) blocks.push_back(std::move(block));
    return base::Ok();
  };

  if (auto status = render(default_, false); !status) return status.error();
  for (const Section& section : sections_) {
    if (auto status = render(section, true); !status) return status.error();
  }
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // Parse treats an empty line only as a comment boundary, so rewriting this output gives the
    // same text.
    if (i > 0) out.append("\n");
    out.append(blocks[i]);
  }
  // The reader drops a leading byte-order mark, so a first key that begins with
  // those bytes keeps them behind a mark of its own.
  if (out.starts_with(kUtf8Bom)) out.insert(0, kUtf8Bom);
  return out;
}

}  // namespace ini
