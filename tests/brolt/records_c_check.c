/* The records header compiled as C: its static assertions hold for a C
 * compiler too, and the sizes a C caller sees are reported to the tests. */
#include "brolt/brolt.h"

size_t brolt_c_record_size(int which) {
  switch (which) {
    case 0: return sizeof(TrafficClassFilter);
    case 1: return sizeof(ClassSettings);
    case 2: return sizeof(TrafficClassRecord);
    case 3: return sizeof(HeaderImage);
    case 4: return sizeof(ClassImage);
    case 5: return sizeof(TrafficClassRequest);
    case 6: return sizeof(AdapterRecord);
    case 7: return offsetof(TrafficClassRecord, counters);
    case 8: return offsetof(AdapterRecord, addresses);
    case 9: return offsetof(TrafficClassFilter, u.ipx.secondary.destSocket);
    default: return 0;
  }
}
