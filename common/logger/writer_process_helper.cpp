// A separate process for the log-file tests: writes records to a shared log
// file and returns from main at once, leaving clean-up to the exit path.
// Usage: writer_process_helper FILE MAX_BYTES RECORDS RECORD_BYTES TAG
#include <cstdio>
#include <cstdlib>
#include <string>

#include "logger/rotating_file.h"

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  logger::RotatingFileWriter writer({argv[1], std::atoll(argv[2]), 1000, 30});
  const long records = std::atol(argv[3]);
  const std::size_t size = std::strtoul(argv[4], nullptr, 10);
  for (long i = 0; i < records; ++i) {
    char head[64];
    std::snprintf(head, sizeof head, "%s %06ld ", argv[5], i);
    std::string record(head);
    record.resize(size - 1, '.');
    record += '\n';
    if (!writer.Write(record)) return 1;
  }
  return 0;
}
