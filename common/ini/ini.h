#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// An INI reader and writer for the legacy agent's configuration files. The
// reader takes text, so callers own the file I/O; names are case-sensitive.
namespace ini {

// One section: its entries in load order, with the comment lines kept where they stood.
class Section {
 public:
  explicit Section(std::string name) : name_(std::move(name)) {}

  // Returns the section's name; the unnamed default section has an empty one.
  const std::string& Name() const { return name_; }
  // Returns the value of `key`, or nullptr when the section lacks the key.
  const std::string* Find(std::string_view key) const;
  // Sets `key` to `value`, appending the key at the end of the section when it is missing.
  void Set(std::string_view key, std::string_view value);

 private:
  friend class File;
  // An entry, or a comment line (kept verbatim in `text`) when `isComment`.
  struct Line {
    bool isComment = false;
    std::string text;  // the key, or the whole comment line
    std::string value;
  };

  std::string name_;
  std::vector<std::string> leadingComments_;  // comment lines written before the header
  std::vector<Line> lines_;
};

// A whole INI file: the unnamed default section, then the named sections in load order.
class File {
 public:
  File() = default;

  // Parses INI text: "[name]" headers, "key=value" or "key:value" entries,
  // ";" and "#" comments (also after a value), surrounding white space and one
  // pair of surrounding quotes removed from values. Errors name the line.
  static base::Result<File> Parse(std::string_view text);

  // Returns the named section, or nullptr; an empty name is the default section.
  const Section* Find(std::string_view name) const;
  // Returns the named section, appending an empty one at the end when it is missing.
  Section& SectionOrAppend(std::string_view name);

  // Renders the compact form: "key=value" lines ended by "\n", default-section
  // entries first without a header, one empty line between sections. Fails
  // when a name or value holds a line break, which the text cannot carry.
  base::Result<std::string> Serialize() const;

 private:
  Section* findMutable(std::string_view name);

  Section default_{""};
  std::vector<Section> sections_;
};

}  // namespace ini
