/*
 * Hands out a registry file line by line while holding little more than the current line in
 * memory. The first call to next settles the encoding from the leading bytes; each call then looks
 * for a line end in buffer_, reads more while there is none, and converts the finished line.
 * begin_ and scanned_ are offsets into buffer_ that readMore shifts when it drops used bytes, so a
 * view into the buffer must not be kept across a read. A refusal is final: every later call
 * returns false.
 */
#include "reg_line_reader.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace regfile {

// The source is held by reference and must outlive the reader.
LineReader::LineReader(const ByteSource& source, std::uint32_t codePage, const RegLimits& limits)
    : source_(source), codePage_(codePage), limits_(limits) {}

bool LineReader::refuse(RegFileError* error, int lineNumber, std::string message) {
  failed_ = true;
  done_ = true;
  *error = {lineNumber, std::move(message)};
  return false;
}

bool LineReader::readMore(RegFileError* error) {
  if (atEnd_ || failed_) return false;
  // Lines within the bound are all read; the one that needs a byte past it
  // is where the file is refused.
  if (pastBound_) {
    return refuse(error, nextNumber_,
                  "the file goes on past " + byteSizeText(limits_.maxFileBytes) + ", more than a registry holds");
  }
  // What was handed out already goes, so the buffer holds one line and the
  // piece being read, never the file.
  buffer_.erase(0, begin_);
  scanned_ -= begin_;
  begin_ = 0;
  char chunk[64 * 1024];
  long got;
  do {
    got = source_(chunk, sizeof chunk);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return refuse(error, nextNumber_, std::string("the file cannot be read: ") + std::strerror(errno));
  if (got == 0) {
    atEnd_ = true;
    return false;
  }
  const std::uint64_t room = limits_.maxFileBytes - totalRead_;
  std::size_t taken = static_cast<std::size_t>(got);
  // With a bound of 100000 bytes and full chunks of 65536, the second read has room for 34464; the
  // rest is dropped and pastBound_ makes the next read refuse. Input that ends exactly on the
  // bound is accepted.
  if (taken > room) {
    taken = static_cast<std::size_t>(room);
    pastBound_ = true;
  }
  totalRead_ += taken;
  buffer_.append(chunk, taken);
  // Nothing is taken when the bound was already reached, and the second call then refuses at once,
  // so this recurses only one level.
  return taken > 0 || readMore(error);
}

bool LineReader::detectEncoding(RegFileError* error) {
  // A source may give fewer bytes than asked for, so one read need not hold the whole mark. Input
  // shorter than three bytes simply ends the loop.
  while (buffer_.size() < 3 && readMore(error)) {
  }
  if (failed_) return false;
  std::string_view start(buffer_);
  std::string_view from;
  if (start.starts_with("\xFF\xFE")) {
    encoding_ = Encoding::Utf16;
    from = "UTF-16LE";
    begin_ = 2;
  } else if (start.starts_with("\xEF\xBB\xBF")) {
    encoding_ = Encoding::Utf8;
    from = "UTF-8";
    begin_ = 3;
  } else {
    return true;
  }
  scanned_ = begin_;
  converter_.emplace(from, codePageCharset(codePage_));
  if (!converter_->ok()) {
    return refuse(error, 0, "this system cannot convert " + std::string(from) + " to code page " +
                                std::to_string(codePage_));
  }
  return true;
}

std::size_t LineReader::findLineEnd(std::size_t from) const {
  if (encoding_ != Encoding::Utf16) return buffer_.find('\n', from);
  // UTF-16LE: a line feed is the unit 0A 00 at an even offset of the text
  // (begin_ always is one).
  if ((from - begin_) % 2 != 0) ++from;
  // Stepping by whole units matters: U+0A05 followed by U+0100 is stored as 05 0A 00 01, where 0A
  // 00 sits at an odd offset and is no line feed.
  for (std::size_t i = from; i + 1 < buffer_.size(); i += 2) {
    if (buffer_[i] == '\n' && buffer_[i + 1] == '\0') return i;
  }
  return std::string::npos;
}

bool LineReader::convertLine(std::string_view raw, PhysicalLine* line, RegFileError* error) {
  line->number = nextNumber_++;
  if (encoding_ == Encoding::CodePage) {
    line->text.assign(raw);
  } else {
    auto converted = converter_->convert(raw);
    if (!converted) {
      return refuse(error, line->number,
                    "this line has a character that code page " + std::to_string(codePage_) +
                        " cannot hold, or is not valid " + (encoding_ == Encoding::Utf16 ? "UTF-16LE" : "UTF-8"));
    }
    line->text = std::move(*converted);
  }
  // The CR is removed after conversion, when it is one byte in any encoding. Only one goes; others
  // stay in the text.
  if (!line->text.empty() && line->text.back() == '\r') line->text.pop_back();
  return true;
}

bool LineReader::next(PhysicalLine* line, std::size_t maxBytes, RegFileError* error) {
  if (done_ || failed_) return false;
  if (!started_) {
    started_ = true;
    if (!detectEncoding(error)) return false;
  }
  const std::size_t unit = encoding_ == Encoding::Utf16 ? 2 : 1;
  for (;;) {
    // Bytes before scanned_ are not searched again. In UTF-16 it stops at a whole unit, so 7
    // buffered bytes give 6 and the split unit is looked at once more.
    std::size_t end = findLineEnd(scanned_);
    std::size_t length = (end == std::string::npos ? buffer_.size() : end) - begin_;
    // Without a line end the length is all that is buffered, so an endless line is refused before
    // it is read whole. The bytes are those of the file, two per UTF-16 unit, with the CR
    // included.
    if (length > maxBytes) {
      tooLong_ = true;
      return refuse(error, nextNumber_,
                    "this line goes on past " + byteSizeText(maxBytes) + " without an end, longer than any line of a "
                    "registry file");
    }
    if (end != std::string::npos) {
      std::string_view raw(buffer_.data() + begin_, end - begin_);
      begin_ = end + unit;
      scanned_ = begin_;
      return convertLine(raw, line, error);
    }
    // No line end in what is here: the scan goes on where it stopped.
    scanned_ = buffer_.size() - (buffer_.size() - begin_) % unit;
    if (!readMore(error)) {
      if (failed_) return false;
      if ((buffer_.size() - begin_) % unit != 0) {
        return refuse(error, nextNumber_, "the file is UTF-16 text but ends in the middle of a character");
      }
      // The end of the input ends the last line.
      done_ = true;
      // This line may be empty: input ending in a line feed gives one more, empty line, and so
      // does empty input.
      std::string_view raw(buffer_.data() + begin_, buffer_.size() - begin_);
      begin_ = buffer_.size();
      return convertLine(raw, line, error);
    }
  }
}

std::string byteSizeText(std::uint64_t bytes) {
  // Units are used only when they divide evenly, so the text is exact: 1572864 gives "1536 KiB"
  // and 1500 gives "1500 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace regfile
