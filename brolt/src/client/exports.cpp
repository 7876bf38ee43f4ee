// The ten exports. Each checks its arguments in a fixed order, builds one
// zero-filled request, calls the service through the connection and writes
// the caller's buffers only after the service reported success.
#include <cstring>
#include <memory>
#include <new>

#include "brolt/brolt.h"
#include "brolt/wire/protocol.h"
#include "connection.h"
#include "request_codec.h"

namespace {

using brolt::ITrafficClassControl;
using brolt::client::connectionState;
using brolt::client::FilterPurpose;
using winsys::com::failed;

constexpr std::uint32_t kRecordSize = TRAFFIC_CLASS_RECORD_SIZE;
constexpr std::uint32_t kImageSize = CLASS_IMAGE_SIZE;

// Proxy calls fail with E_POINTER on a null device, so a null from the caller is replaced here
// before any call is made.
const char* deviceOrAll(const char* device) { return device ? device : BROLT_ALL_DEVICES; }

// Requests and entry buffers are allocated zero-filled; a failed allocation
// is a status, not an exception.
template <class T>
std::unique_ptr<T> allocateZeroed() {
  // The empty parentheses value-initialise the object; without them a plain struct would carry
  // leftover heap bytes into the request.
  return std::unique_ptr<T>(new (std::nothrow) T());
}
template <class T>
std::unique_ptr<T[]> allocateZeroedArray(std::size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// Add and remove share everything but the ethertype test and the method.
BroltStatus addOrRemove(bool add, const char* device, const TrafficClassFilter* filter,
                        const ClassSettings* settings, const char* name) {
  // The checks run connection, name, filter, memory, ethertype, encoding, and the first that fails
  // decides the status. A caller with both a null name and an unacceptable ethertype therefore
  // gets BROLT_E_INVALID_ARGS.
  ITrafficClassControl* control = connectionState();
  if (!control) return BROLT_E_NOT_INITIALIZED;
  // The name must fit the request's 256-byte field with its terminator.
  if (!name || ::strnlen(name, BROLT_MAX_CLASS_NAME_LENGTH) >= BROLT_MAX_CLASS_NAME_LENGTH)
    return BROLT_E_INVALID_ARGS;
  if (!filter) return BROLT_E_INVALID_ARGS;
  auto request = allocateZeroed<TrafficClassRequest>();
  if (!request) return BROLT_E_NO_MEMORY;
  if (add && !brolt::client::etherTypeAcceptable(*filter)) return BROLT_E_INVALID_FILTER;
  if (BroltStatus status = brolt::client::encodeFilter(*filter, FilterPurpose::AddOrRemove, request.get()))
    return status;
  // Settings are optional: with a null pointer the request keeps its zero-filled settings.
  if (settings) std::memcpy(request->image.settings, settings, sizeof *settings);
  // The length test above bounds this copy: the longest accepted name has 255 characters, which
  // makes 256 bytes with the terminator.
  std::memcpy(request->image.name, name, std::strlen(name) + 1);

  std::uint32_t status = 0;
  const auto hr = add ? control->AddTrafficClass(deviceOrAll(device), BROLT_ADD_REQUEST_LENGTH, request.get(), &status)
                      : control->RemoveTrafficClass(deviceOrAll(device), BROLT_ADD_REQUEST_LENGTH, request.get(),
                                                    &status);
  // Two results come back: hr says whether the call itself worked, status what the service
  // decided. Any nonzero hr hides the status, since it may not have been written.
  return hr != 0 ? BROLT_E_SERVICE : status;
}

}  // namespace

extern "C" {

BroltStatus BroltInit(void) {
  // Only a failure code stops here; any success code goes on to connect.
  if (failed(winsys::com::initializeApartment(winsys::com::ApartmentModel::SingleThreaded))) return BROLT_E_SERVICE;
  ITrafficClassControl* control = nullptr;
  if (failed(brolt::client::connectLocal(&control))) return BROLT_E_SERVICE;
  // The reference from connectLocal passes to the process-wide pointer, and BroltDeInit releases
  // it. It is stored only after success, so a failed connect leaves the pointer as it was.
  connectionState() = control;
  return BROLT_SUCCESS;
}

BroltStatus BroltInitEx(const char* machine) {
  if (!machine) return BROLT_E_SERVICE;
  // The name must fit, with its terminator, in 1024 UTF-16 units; text in a
  // single-byte code page takes one unit per byte.
  constexpr std::size_t kWideBufferUnits = 1024;
  // The bounded scan stops after 1024 bytes: a name of 1023 characters passes and one of 1024 does
  // not.
  if (::strnlen(machine, kWideBufferUnits) >= kWideBufferUnits) return BROLT_E_SERVICE;
  if (failed(winsys::com::initializeApartment(winsys::com::ApartmentModel::SingleThreaded))) return BROLT_E_SERVICE;
  ITrafficClassControl* control = nullptr;
  if (failed(brolt::client::connectRemote(machine, &control))) return BROLT_E_SERVICE;
  connectionState() = control;
  return BROLT_SUCCESS;
}

void BroltDeInit(void) {
  // The interface is released while the apartment still exists. Clearing the pointer afterwards
  // makes later exports answer BROLT_E_NOT_INITIALIZED instead of using a released object.
  if (ITrafficClassControl* control = connectionState()) control->Release();
  connectionState() = nullptr;
  winsys::com::uninitializeApartment();
}

BroltStatus BroltAddTrafficClass(const char* device, const TrafficClassFilter* filter,
                                 const ClassSettings* settings, const char* name) {
  return addOrRemove(true, device, filter, settings, name);
}

BroltStatus BroltRemoveTrafficClass(const char* device, const TrafficClassFilter* filter,
                                    const ClassSettings* settings, const char* name) {
  return addOrRemove(false, device, filter, settings, name);
}

// The record works in both directions: its filter selects the class, and on success name, settings
// and counters are filled in while the filter stays as the caller set it.
BroltStatus BroltGetTrafficClassStats(const char* device, TrafficClassRecord* record) {
  ITrafficClassControl* control = connectionState();
  if (!control) return BROLT_E_NOT_INITIALIZED;
  if (!record) return BROLT_E_INVALID_ARGS;
  auto request = allocateZeroed<TrafficClassRequest>();
  if (!request) return BROLT_E_NO_MEMORY;
  if (BroltStatus status = brolt::client::encodeFilter(record->filter, FilterPurpose::Statistics, request.get()))
    return status;

  // The length goes by pointer because the call writes back the length of the answer; the value
  // returned is not used here.
  std::uint32_t length = BROLT_STATS_REQUEST_LENGTH;
  std::uint32_t status = 0;
  if (control->GetTrafficClassStats(deviceOrAll(device), &length, request.get(), &status) != 0)
    return BROLT_E_SERVICE;
  if (status != BROLT_SUCCESS) return status;
  brolt::client::copyName(record->name, request->image.name);
  std::memcpy(&record->settings, request->image.settings, sizeof record->settings);
  std::memcpy(record->counters, request->image.counters, sizeof record->counters);
  return BROLT_SUCCESS;
}

BroltStatus BroltEnumerateTrafficClasses(const char* device, uint8_t kindSelector, uint32_t capacity,
                                         uint32_t* count, TrafficClassRecord* buffer, uint32_t* bufferSize) {
  ITrafficClassControl* control = connectionState();
  if (!control) return BROLT_E_NOT_INITIALIZED;
  if (kindSelector > BROLT_MAX_KIND_SELECTOR) return BROLT_E_INVALID_FILTER;
  if (!count) return BROLT_E_INVALID_ARGS;

  // One entry more than the caller's buffer holds records, so that the
  // service can always answer with at least one; never more entries than a
  // device can have.
  std::uint32_t entries = bufferSize ? *bufferSize / kRecordSize + 1 : 1;
  if (entries > brolt::wire::kMaxEnumerationEntries) entries = brolt::wire::kMaxEnumerationEntries;
  auto entryBuffer = allocateZeroedArray<ClassImage>(entries);
  if (!entryBuffer) return BROLT_E_NO_MEMORY;
  // The service fills images, which are converted to records afterwards, so this length counts in
  // kImageSize while the caller's sizes count in kRecordSize.
  std::uint32_t entryBufferLength = entries * kImageSize;

  std::uint32_t status = 0;
  if (control->EnumerateTrafficClasses(deviceOrAll(device), kindSelector, capacity, count, &entryBufferLength,
                                       entryBuffer.get(), &status) != 0)
    return BROLT_E_SERVICE;

  // The product is formed in 64 bits so that a large count cannot wrap and slip under the
  // comparison with *bufferSize.
  const std::uint64_t needed = std::uint64_t{*count} * kRecordSize;
  if (status == BROLT_E_BUFFER_TOO_SMALL) {
    // With no classes there is nothing to deliver, so a too-small answer becomes success.
    if (*count == 0) return BROLT_SUCCESS;
    if (bufferSize) *bufferSize = static_cast<std::uint32_t>(needed);
    return BROLT_E_BUFFER_TOO_SMALL;
  }
  if (status != BROLT_SUCCESS) return status;
  // The spare entry lets the service succeed with one class more than the caller can hold. A
  // buffer for 2 records offers 3 entries; if 3 come back, needed is 3 * kRecordSize, the caller
  // gets that size and no record is written.
  if (bufferSize && *bufferSize < needed) {
    *bufferSize = static_cast<std::uint32_t>(needed);
    return BROLT_E_BUFFER_TOO_SMALL;
  }
  // Entries without a buffer to hold them (a null buffer with a nonzero
  // capacity) cannot be delivered.
  if (*count > 0 && !buffer) return BROLT_E_BUFFER_TOO_SMALL;
  // Taking the smaller number keeps the loop inside entryBuffer, also when bufferSize is null and
  // just one entry was offered.
  const std::uint32_t converted = *count < entries ? *count : entries;
  // When entry i does not decode, records 0 to i-1 have already been written to the caller's
  // buffer.
  for (std::uint32_t i = 0; i < converted; ++i)
    if (!brolt::client::decodeEntry(entryBuffer[i], &buffer[i])) return BROLT_E_INVALID_FILTER;
  return BROLT_SUCCESS;
}

BroltStatus BroltEnumerateDevices(uint32_t* count, AdapterRecord* buffer, uint32_t* bufferSize) {
  ITrafficClassControl* control = connectionState();
  if (!control) return BROLT_E_NOT_INITIALIZED;
  // A null buffer is accepted with a size of zero, which lets a caller ask for the count and size
  // first.
  if (!count || !bufferSize || (!buffer && *bufferSize != 0)) return BROLT_E_INVALID_ARGS;
  std::uint32_t status = 0;
  // The caller's own pointers are passed on, so the count and size that come with a too-small
  // status reach the caller directly.
  if (control->EnumerateDevices(count, bufferSize, buffer, &status) != 0) return BROLT_E_SERVICE;
  return status;
}

BroltStatus BroltControlMode(const char* device, uint8_t mode) {
  // The mode is tested before the connection, so a bad mode is reported as BROLT_E_INVALID_MODE
  // even while not connected.
  if (mode > BROLT_MAX_MODE) return BROLT_E_INVALID_MODE;
  ITrafficClassControl* control = connectionState();
  if (!control) return BROLT_E_NOT_INITIALIZED;
  std::uint32_t status = 0;
  if (control->ControlMode(deviceOrAll(device), mode, &status) != 0) return BROLT_E_SERVICE;
  return status;
}

BroltStatus BroltRemoveAllClasses(const char* device, uint8_t mode) {
  // Same order as in BroltControlMode: mode first, then connection.
  if (mode > BROLT_MAX_MODE) return BROLT_E_INVALID_MODE;
  ITrafficClassControl* control = connectionState();
  if (!control) return BROLT_E_NOT_INITIALIZED;
  std::uint32_t status = 0;
  if (control->RemoveAllClasses(deviceOrAll(device), mode, &status) != 0) return BROLT_E_SERVICE;
  return status;
}

}  // extern "C"
