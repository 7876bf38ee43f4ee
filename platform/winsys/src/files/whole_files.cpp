// Whole-file reads, replacements and copies on any file back end. The local
// back end keeps its own atomic writer (unnamed files, flushing); a network
// share gets the same promise from a temporary file renamed over the target.
#include <random>

#include "winsys/atomic_file.h"
#include "winsys/file_backend.h"

namespace winsys {
namespace {

constexpr std::size_t kChunk = 1 << 16;

// A name beside `path` that the directory listings of the shell skip (the
// atomic writer's own prefix), different on every call.
std::string temporaryNameBeside(const std::string& path) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + ".~wsnew." + base + "." + std::to_string(generator() % 1000000ULL);
}

// Writes everything `fill` produces into a temporary file and renames it over
// `target`; the temporary file goes on any failure.
template <typename Fill>
Win32Error replaceThroughTemporary(FileBackend& files, const std::string& target, Fill fill) {
  FileStatus existing;
  if (files.status(target, existing) == ERROR_SUCCESS && (existing.readOnly || existing.folder))
    return ERROR_ACCESS_DENIED;
  const std::string temporary = temporaryNameBeside(target);
  std::unique_ptr<OpenFile> out;
  Win32Error error = files.openForWriting(temporary, out);
  if (error != ERROR_SUCCESS) return error;
  error = fill(*out);
  const Win32Error closed = out->close();
  if (error == ERROR_SUCCESS) error = closed;
  if (error == ERROR_SUCCESS) error = files.rename(temporary, target);
  if (error != ERROR_SUCCESS) files.removeFile(temporary);
  return error;
}

}  // namespace

Win32Error readWholeFile(FileBackend& files, const std::string& path, std::string& bytes) {
  if (files.isLocal()) return readWholeFile(std::filesystem::path(path), bytes);
  bytes.clear();
  std::unique_ptr<OpenFile> in;
  if (Win32Error error = files.openForReading(path, in); error != ERROR_SUCCESS) return error;
  std::string chunk(kChunk, '\0');
  for (;;) {
    std::size_t got = 0;
    if (Win32Error error = in->read(chunk.data(), chunk.size(), got); error != ERROR_SUCCESS) return error;
    if (got == 0) break;
    bytes.append(chunk.data(), got);
  }
  return in->close();
}

Win32Error replaceWholeFile(FileBackend& files, const std::string& path, std::string_view bytes) {
  if (files.isLocal()) return replaceFileAtomically(std::filesystem::path(path), bytes);
  return replaceThroughTemporary(files, path, [&](OpenFile& out) { return out.write(bytes); });
}

Win32Error copyFileBetween(FileBackend& from, const std::string& source, FileBackend& to, const std::string& target,
                           std::uint64_t& bytesCopied) {
  std::unique_ptr<OpenFile> in;
  if (Win32Error error = from.openForReading(source, in); error != ERROR_SUCCESS) return error;
  std::uint64_t copied = 0;
  auto pump = [&](OpenFile& out) {
    std::string chunk(kChunk, '\0');
    for (;;) {
      std::size_t got = 0;
      if (Win32Error error = in->read(chunk.data(), chunk.size(), got); error != ERROR_SUCCESS) return error;
      if (got == 0) return ERROR_SUCCESS;
      if (Win32Error error = out.write(std::string_view(chunk.data(), got)); error != ERROR_SUCCESS) return error;
      copied += got;
    }
  };
  Win32Error error = ERROR_SUCCESS;
  if (to.isLocal()) {
    AtomicFileWriter writer;
    error = writer.open(std::filesystem::path(target));
    if (error == ERROR_SUCCESS) {
      struct WriterFile final : OpenFile {
        explicit WriterFile(AtomicFileWriter& w) : writer(w) {}
        Win32Error read(char*, std::size_t, std::size_t&) override { return ERROR_INVALID_FUNCTION; }
        Win32Error write(std::string_view bytes) override { return writer.write(bytes); }
        Win32Error close() override { return ERROR_SUCCESS; }
        AtomicFileWriter& writer;
      } out(writer);
      error = pump(out);
      if (error == ERROR_SUCCESS) error = writer.commit(Durability::NoFlush);
    }
  } else {
    error = replaceThroughTemporary(to, target, pump);
  }
  if (error == ERROR_SUCCESS) error = in->close();
  if (error == ERROR_SUCCESS) bytesCopied += copied;
  return error;
}

}  // namespace winsys
