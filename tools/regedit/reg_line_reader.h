// Splitting a .reg file into its physical lines while it is read: the
// character set from the first bytes, each line converted to the machine's
// code page on its own (so a character the code page lacks is blamed on its
// line), and bounds on one line and on the whole input, so that an endless
// input (a device, a pipe) is refused instead of being held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "reg_file.h"
#include "reg_text.h"

namespace regfile {

struct PhysicalLine {
  std::string text;  // code-page bytes, without the line end
  int number = 0;    // 1-based
};

class LineReader {
 public:
  LineReader(const ByteSource& source, std::uint32_t codePage, const RegLimits& limits);

  // Reads the next line into `line`, refusing one whose bytes in the file
  // pass `maxBytes`. False at the end of the input, and when the input is
  // refused: then `error` says why and where, and failed() is true.
  bool next(PhysicalLine* line, std::size_t maxBytes, RegFileError* error);
  bool failed() const { return failed_; }
  // Whether the refusal was a line longer than the bound it was read with.
  bool lineTooLong() const { return tooLong_; }

 private:
  enum class Encoding { CodePage, Utf16, Utf8 };

  bool detectEncoding(RegFileError* error);
  // Appends the next piece of input; false at its end or on a refusal.
  bool readMore(RegFileError* error);
  // The offset of the next line end at or after `from`, or npos.
  std::size_t findLineEnd(std::size_t from) const;
  bool convertLine(std::string_view raw, PhysicalLine* line, RegFileError* error);
  bool refuse(RegFileError* error, int lineNumber, std::string message);

  const ByteSource& source_;
  std::uint32_t codePage_;
  RegLimits limits_;
  Encoding encoding_ = Encoding::CodePage;
  std::optional<TextConverter> converter_;
  std::string buffer_;         // the line being read and what follows it
  std::size_t begin_ = 0;      // where the next line starts in buffer_
  std::size_t scanned_ = 0;    // up to here buffer_ holds no line end
  std::uint64_t totalRead_ = 0;
  int nextNumber_ = 1;
  bool started_ = false;
  bool atEnd_ = false;         // the source has nothing more
  bool done_ = false;          // the last line was handed out
  bool failed_ = false;
  bool tooLong_ = false;
  bool pastBound_ = false;     // the input goes on past limits_.maxFileBytes
};

// "8 MiB", "4 KiB", "100 bytes": a bound as messages give it.
std::string byteSizeText(std::uint64_t bytes);

}  // namespace regfile
