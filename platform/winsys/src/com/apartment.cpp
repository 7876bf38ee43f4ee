// Apartments are per thread, as in COM: a thread enters one of the two models
// and may enter the same model again (counted), never the other one.
#include "winsys/com.h"

namespace winsys::com {

namespace {
struct ThreadApartment {
  unsigned depth = 0;
  ApartmentModel model = ApartmentModel::SingleThreaded;
};
thread_local ThreadApartment currentApartment;
}  // namespace

HRESULT initializeApartment(ApartmentModel model) {
  ThreadApartment& apartment = currentApartment;
  if (apartment.depth == 0) {
    apartment.model = model;
    apartment.depth = 1;
    return S_OK;
  }
  if (apartment.model != model) return RPC_E_CHANGED_MODE;
  ++apartment.depth;
  return S_FALSE;
}

void uninitializeApartment() {
  if (currentApartment.depth > 0) --currentApartment.depth;
}

unsigned apartmentDepth() { return currentApartment.depth; }

}  // namespace winsys::com
