/*
 * The records of the traffic-class world, byte for byte as they cross the
 * library, the control service and the wire: the caller's filter, settings,
 * class and adapter records, the class image and request record that the
 * service keeps and receives, the filter kinds and the status codes.
 *
 * Usable from C and C++. Every record has the exact size and field offsets
 * checked at compile time at the end of this file. Integers are
 * little-endian unless the comment says "network order": those fields hold
 * the bytes as they stand in a packet header and are never converted.
 *
 * Include as "brolt/brolt_records.h".
 */
#ifndef BROLT_BROLT_RECORDS_H
#define BROLT_BROLT_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes: 0 is success, errors are 0x0E0000nn. -------------- */

typedef uint32_t BroltStatus;

#define BROLT_SUCCESS                0x00000000u
#define BROLT_E_NOT_INITIALIZED      0x0E000001u /* "Failed to initialize." */
#define BROLT_E_SERVICE              0x0E000002u /* "Failed to initialize prioritization control service." */
#define BROLT_E_INVALID_MODE         0x0E000003u /* "The specified classification mode is not valid." */
#define BROLT_E_INVALID_FILTER       0x0E000004u /* "The specified priority filter is not valid." */
#define BROLT_E_CLASS_EXISTS         0x0E000005u /* "The specified traffic class already exist." */
#define BROLT_E_CLASS_NOT_FOUND      0x0E000006u /* "The specified traffic class does not exist." */
#define BROLT_E_CLASS_FILTER_INVALID 0x0E000007u /* "The specified traffic class contains an invalid priority filter." */
#define BROLT_E_BUFFER_TOO_SMALL     0x0E000008u /* "Insufficient buffer supplied to hold the data." */
#define BROLT_E_NO_MEMORY            0x0E000009u /* "Unable to allocate memory." */
#define BROLT_E_NO_DEVICE            0x0E00000Au /* "The specified device does not exist or it is not enabled." */
#define BROLT_E_UNSUPPORTED          0x0E00000Bu /* "The specified filter contains unsupported information." */
#define BROLT_E_INVALID_ARGS         0x0E00000Cu /* "Invalid arguments." */

/* ---- Filter kinds (TrafficClassFilter.kind, ClassImage.kind). --------- */

#define FILTER_KIND_NODE 1u /* node addresses and ethertype: Ethernet header */
#define FILTER_KIND_IP   2u /* IPv4 header and the first six transport bytes */
#define FILTER_KIND_IPX  3u /* IPX header */

/* Classification modes and kind selectors are 0 to 3. */
#define BROLT_MAX_MODE          3u
#define BROLT_MAX_KIND_SELECTOR 3u

/* The device name that addresses every adapter; a null device is sent so. */
#define BROLT_ALL_DEVICES "ALL"

/* ---- Sizes. ------------------------------------------------------------ */

#define BROLT_NAME_SIZE                256u /* class, device and display names, with the NUL */
#define BROLT_MAX_CLASS_NAME_LENGTH    256u /* longest class name the library accepts, without the NUL */
#define TRAFFIC_CLASS_FILTER_SIZE      60u
#define CLASS_SETTINGS_SIZE            16u
#define TRAFFIC_CLASS_RECORD_SIZE      348u
#define HEADER_IMAGE_SIZE              30u
#define CLASS_IMAGE_SIZE               362u
#define TRAFFIC_CLASS_REQUEST_SIZE     366u
#define ADAPTER_RECORD_SIZE            548u
#define BROLT_MAX_ADAPTER_ADDRESSES    6u

/* Request lengths passed to the service: add and remove stop after the name
 * (the image's first 334 bytes behind the 4 reserved bytes); statistics
 * send the whole request. */
#define BROLT_ADD_REQUEST_LENGTH   338u
#define BROLT_STATS_REQUEST_LENGTH 366u

/* ---- TrafficClassFilter (60 bytes): the caller's filter. -------------- */

/* Kind 1, primary part (filter offsets 4-31). The secondary part (32-59)
 * has the same layout: a copy written by the enumeration decoder; the
 * applet's wizard keeps an all-ones node mask at 32-37. */
typedef struct NodeFilterPart {
  uint8_t destNode[6];   /* 4 */
  uint8_t sourceNode[6]; /* 10 */
  uint16_t etherType;    /* 16, network order; 0 = no ethertype */
  uint8_t reserved[14];  /* 18 */
} NodeFilterPart;

/* Kind 2, primary part (filter offsets 4-31). */
typedef struct IpFilterPrimary {
  uint32_t sourceAddress;   /* 4, network order */
  uint32_t destAddress;     /* 8, network order */
  uint16_t sourcePort;      /* 12, network order */
  uint16_t destPort;        /* 14, network order */
  uint8_t transportMore[2]; /* 16, two further transport bytes, copied as they stand */
  uint8_t protocol;         /* 18, IP protocol number; 0 = none */
  uint8_t reserved[13];     /* 19 */
} IpFilterPrimary;

/* Kind 2, secondary part (filter offsets 32-59). */
typedef struct IpFilterSecondary {
  uint32_t sourceMask;   /* 32, network order */
  uint32_t destMask;     /* 36, network order */
  uint8_t transport[6];  /* 40, copy of filter 12-17 (decoder fills it) */
  uint8_t protocol;      /* 46, copy of filter 18 (decoder fills it) */
  uint8_t reserved[13];  /* 47 */
} IpFilterSecondary;

/* Kind 3, both parts (primary at filter offset 4, secondary at 32). */
typedef struct IpxFilterPart {
  uint8_t packetType;    /* +0 */
  uint8_t reserved[3];   /* +1 */
  uint32_t destNetwork;  /* +4, network order */
  uint8_t destNode[6];   /* +8 */
  uint16_t destSocket;   /* +14, network order */
  uint32_t sourceNetwork;/* +16, network order */
  uint8_t sourceNode[6]; /* +20 */
  uint16_t sourceSocket; /* +26, network order */
} IpxFilterPart;

typedef struct TrafficClassFilter {
  uint8_t tag;       /* 0: passed to and from the service unchanged */
  uint8_t kind;      /* 1: FILTER_KIND_NODE, FILTER_KIND_IP or FILTER_KIND_IPX */
  uint16_t reserved; /* 2: zero */
  union {
    struct { NodeFilterPart primary; NodeFilterPart secondary; } node;
    struct { IpFilterPrimary primary; IpFilterSecondary secondary; } ip;
    struct { IpxFilterPart primary; IpxFilterPart secondary; } ipx;
    uint8_t bytes[56]; /* filter offsets 4-59 */
  } u;
} TrafficClassFilter;

/* ---- ClassSettings (16 bytes): passed through by the library. -------- */

#define CLASS_TAGGING_8021P_AND_QUEUE 18u /* IEEE 802.1p tagging with the high-priority queue */
#define CLASS_TAGGING_QUEUE_ONLY      20u /* the high-priority queue alone */

typedef struct ClassSettings {
  uint16_t settingsWord;  /* 0: the applet's wizard sets 2 */
  uint16_t reserved0;     /* 2 */
  uint8_t taggingMethod;  /* 4: CLASS_TAGGING_... */
  uint8_t reserved1[3];   /* 5 */
  uint32_t priorityLevel; /* 8: 0 to 7 */
  uint32_t spare;         /* 12 */
} ClassSettings;

/* ---- TrafficClassRecord (348 bytes): one class as the caller sees it. - */

typedef struct TrafficClassRecord {
  char name[256];             /* 0: NUL-terminated ANSI */
  TrafficClassFilter filter;  /* 256 */
  ClassSettings settings;     /* 316 */
  uint32_t counters[4];       /* 332: counter 1 is the packet count */
} TrafficClassRecord;

/* ---- HeaderImage (30 bytes): a packet header as the service matches it.
 * Offsets inside the image by kind; bytes not listed stay zero. -------- */

#define HEADER_IMAGE_NODE_DEST_NODE    0u  /* 6 bytes */
#define HEADER_IMAGE_NODE_SOURCE_NODE  6u  /* 6 bytes */
#define HEADER_IMAGE_NODE_ETHERTYPE    12u /* 2 bytes, network order */
#define HEADER_IMAGE_IP_PROTOCOL       9u  /* 1 byte (IPv4 header offset 9) */
#define HEADER_IMAGE_IP_SOURCE         12u /* 4 bytes (IPv4 header offset 12) */
#define HEADER_IMAGE_IP_DEST           16u /* 4 bytes (IPv4 header offset 16) */
#define HEADER_IMAGE_IP_TRANSPORT      20u /* 6 bytes: source port, dest port, 2 more */
#define HEADER_IMAGE_IPX_PACKET_TYPE   5u  /* 1 byte */
#define HEADER_IMAGE_IPX_DEST_NETWORK  6u  /* 4 bytes */
#define HEADER_IMAGE_IPX_DEST_NODE     10u /* 6 bytes */
#define HEADER_IMAGE_IPX_DEST_SOCKET   16u /* 2 bytes */
#define HEADER_IMAGE_IPX_SOURCE_NETWORK 18u /* 4 bytes */
#define HEADER_IMAGE_IPX_SOURCE_NODE   22u /* 6 bytes */
#define HEADER_IMAGE_IPX_SOURCE_SOCKET 28u /* 2 bytes */

typedef struct HeaderImage {
  uint8_t bytes[30];
} HeaderImage;

/* ---- ClassImage (362 bytes): one class as the service keeps it; the body
 * of every request and each entry of an enumeration. Byte-aligned: the
 * settings and counters stand at offsets that are not multiples of four,
 * so they are kept as bytes (little-endian words). ---------------------- */

typedef struct ClassImage {
  uint8_t tag;           /* 0: filter offset 0 */
  uint8_t kind;          /* 1 */
  HeaderImage first;     /* 2: for IP filters of add/remove/stats: address AND mask */
  HeaderImage second;    /* 32: IP add/remove: the masks; IP statistics: the addresses */
  uint8_t settings[16];  /* 62: a ClassSettings */
  char name[256];        /* 78: NUL-terminated */
  uint8_t counters[16];  /* 334: counters 0-3, 4 bytes each, little-endian */
  uint8_t spareTail[12]; /* 350: the service's own; not read by the library */
} ClassImage;

/* ---- TrafficClassRequest (366 bytes): 4 reserved bytes and an image.
 * Request offsets: tag 4, kind 5, first image 6, second image 36,
 * settings 66, name 82, counters 338/342/346/350. ---------------------- */

typedef struct TrafficClassRequest {
  uint8_t reserved[4];
  ClassImage image;
} TrafficClassRequest;

#define TRAFFIC_CLASS_REQUEST_TAG          4u
#define TRAFFIC_CLASS_REQUEST_KIND         5u
#define TRAFFIC_CLASS_REQUEST_FIRST_IMAGE  6u
#define TRAFFIC_CLASS_REQUEST_SECOND_IMAGE 36u
#define TRAFFIC_CLASS_REQUEST_SETTINGS     66u
#define TRAFFIC_CLASS_REQUEST_NAME         82u
#define TRAFFIC_CLASS_REQUEST_COUNTERS     338u

/* ---- AdapterRecord (548 bytes): one network adapter. ------------------ */

typedef struct AdapterRecord {
  char deviceName[256];   /* 0: the name classes, statistics and modes address */
  char displayName[256];  /* 256: the name a person recognises */
  uint16_t supported;     /* 512: 0 = the applet ignores this record */
  uint16_t ieee8021p;     /* 514: nonzero = 802.1p tagging enabled */
  uint8_t nodeAddress[6]; /* 516 */
  uint8_t addressCount;   /* 522: 0 to 6 */
  uint8_t reserved;       /* 523 */
  uint32_t addresses[6];  /* 524: IPv4, network order */
} AdapterRecord;

#ifdef __cplusplus
}  /* extern "C" */
#define BROLT_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define BROLT_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---- Layout checks. ---------------------------------------------------- */

BROLT_STATIC_ASSERT(sizeof(NodeFilterPart) == 28, "NodeFilterPart size");
BROLT_STATIC_ASSERT(offsetof(NodeFilterPart, sourceNode) == 6, "NodeFilterPart.sourceNode");
BROLT_STATIC_ASSERT(offsetof(NodeFilterPart, etherType) == 12, "NodeFilterPart.etherType");
BROLT_STATIC_ASSERT(sizeof(IpFilterPrimary) == 28, "IpFilterPrimary size");
BROLT_STATIC_ASSERT(offsetof(IpFilterPrimary, destAddress) == 4, "IpFilterPrimary.destAddress");
BROLT_STATIC_ASSERT(offsetof(IpFilterPrimary, sourcePort) == 8, "IpFilterPrimary.sourcePort");
BROLT_STATIC_ASSERT(offsetof(IpFilterPrimary, destPort) == 10, "IpFilterPrimary.destPort");
BROLT_STATIC_ASSERT(offsetof(IpFilterPrimary, transportMore) == 12, "IpFilterPrimary.transportMore");
BROLT_STATIC_ASSERT(offsetof(IpFilterPrimary, protocol) == 14, "IpFilterPrimary.protocol");
BROLT_STATIC_ASSERT(sizeof(IpFilterSecondary) == 28, "IpFilterSecondary size");
BROLT_STATIC_ASSERT(offsetof(IpFilterSecondary, destMask) == 4, "IpFilterSecondary.destMask");
BROLT_STATIC_ASSERT(offsetof(IpFilterSecondary, transport) == 8, "IpFilterSecondary.transport");
BROLT_STATIC_ASSERT(offsetof(IpFilterSecondary, protocol) == 14, "IpFilterSecondary.protocol");
BROLT_STATIC_ASSERT(sizeof(IpxFilterPart) == 28, "IpxFilterPart size");
BROLT_STATIC_ASSERT(offsetof(IpxFilterPart, destNetwork) == 4, "IpxFilterPart.destNetwork");
BROLT_STATIC_ASSERT(offsetof(IpxFilterPart, destNode) == 8, "IpxFilterPart.destNode");
BROLT_STATIC_ASSERT(offsetof(IpxFilterPart, destSocket) == 14, "IpxFilterPart.destSocket");
BROLT_STATIC_ASSERT(offsetof(IpxFilterPart, sourceNetwork) == 16, "IpxFilterPart.sourceNetwork");
BROLT_STATIC_ASSERT(offsetof(IpxFilterPart, sourceNode) == 20, "IpxFilterPart.sourceNode");
BROLT_STATIC_ASSERT(offsetof(IpxFilterPart, sourceSocket) == 26, "IpxFilterPart.sourceSocket");

BROLT_STATIC_ASSERT(sizeof(TrafficClassFilter) == TRAFFIC_CLASS_FILTER_SIZE, "TrafficClassFilter size");
BROLT_STATIC_ASSERT(offsetof(TrafficClassFilter, kind) == 1, "TrafficClassFilter.kind");
BROLT_STATIC_ASSERT(offsetof(TrafficClassFilter, u) == 4, "TrafficClassFilter primary part");
BROLT_STATIC_ASSERT(offsetof(TrafficClassFilter, u.node.secondary) == 32, "TrafficClassFilter node secondary");
BROLT_STATIC_ASSERT(offsetof(TrafficClassFilter, u.ip.secondary) == 32, "TrafficClassFilter ip secondary");
BROLT_STATIC_ASSERT(offsetof(TrafficClassFilter, u.ip.primary.protocol) == 18, "TrafficClassFilter ip protocol");
BROLT_STATIC_ASSERT(offsetof(TrafficClassFilter, u.ip.secondary.protocol) == 46, "TrafficClassFilter ip protocol copy");
BROLT_STATIC_ASSERT(offsetof(TrafficClassFilter, u.ipx.secondary.sourceSocket) == 58, "TrafficClassFilter ipx secondary socket");

BROLT_STATIC_ASSERT(sizeof(ClassSettings) == CLASS_SETTINGS_SIZE, "ClassSettings size");
BROLT_STATIC_ASSERT(offsetof(ClassSettings, taggingMethod) == 4, "ClassSettings.taggingMethod");
BROLT_STATIC_ASSERT(offsetof(ClassSettings, priorityLevel) == 8, "ClassSettings.priorityLevel");
BROLT_STATIC_ASSERT(offsetof(ClassSettings, spare) == 12, "ClassSettings.spare");

BROLT_STATIC_ASSERT(sizeof(TrafficClassRecord) == TRAFFIC_CLASS_RECORD_SIZE, "TrafficClassRecord size");
BROLT_STATIC_ASSERT(offsetof(TrafficClassRecord, filter) == 256, "TrafficClassRecord.filter");
BROLT_STATIC_ASSERT(offsetof(TrafficClassRecord, settings) == 316, "TrafficClassRecord.settings");
BROLT_STATIC_ASSERT(offsetof(TrafficClassRecord, counters) == 332, "TrafficClassRecord.counters");

BROLT_STATIC_ASSERT(sizeof(HeaderImage) == HEADER_IMAGE_SIZE, "HeaderImage size");

BROLT_STATIC_ASSERT(sizeof(ClassImage) == CLASS_IMAGE_SIZE, "ClassImage size");
BROLT_STATIC_ASSERT(offsetof(ClassImage, first) == 2, "ClassImage.first");
BROLT_STATIC_ASSERT(offsetof(ClassImage, second) == 32, "ClassImage.second");
BROLT_STATIC_ASSERT(offsetof(ClassImage, settings) == 62, "ClassImage.settings");
BROLT_STATIC_ASSERT(offsetof(ClassImage, name) == 78, "ClassImage.name");
BROLT_STATIC_ASSERT(offsetof(ClassImage, counters) == 334, "ClassImage.counters");
BROLT_STATIC_ASSERT(offsetof(ClassImage, spareTail) == 350, "ClassImage.spareTail");

BROLT_STATIC_ASSERT(sizeof(TrafficClassRequest) == TRAFFIC_CLASS_REQUEST_SIZE, "TrafficClassRequest size");
BROLT_STATIC_ASSERT(offsetof(TrafficClassRequest, image) + offsetof(ClassImage, first) == TRAFFIC_CLASS_REQUEST_FIRST_IMAGE, "request first image");
BROLT_STATIC_ASSERT(offsetof(TrafficClassRequest, image) + offsetof(ClassImage, second) == TRAFFIC_CLASS_REQUEST_SECOND_IMAGE, "request second image");
BROLT_STATIC_ASSERT(offsetof(TrafficClassRequest, image) + offsetof(ClassImage, settings) == TRAFFIC_CLASS_REQUEST_SETTINGS, "request settings");
BROLT_STATIC_ASSERT(offsetof(TrafficClassRequest, image) + offsetof(ClassImage, name) == TRAFFIC_CLASS_REQUEST_NAME, "request name");
BROLT_STATIC_ASSERT(offsetof(TrafficClassRequest, image) + offsetof(ClassImage, counters) == TRAFFIC_CLASS_REQUEST_COUNTERS, "request counters");
BROLT_STATIC_ASSERT(TRAFFIC_CLASS_REQUEST_NAME + BROLT_NAME_SIZE == BROLT_ADD_REQUEST_LENGTH, "add request ends with the name");

BROLT_STATIC_ASSERT(sizeof(AdapterRecord) == ADAPTER_RECORD_SIZE, "AdapterRecord size");
BROLT_STATIC_ASSERT(offsetof(AdapterRecord, displayName) == 256, "AdapterRecord.displayName");
BROLT_STATIC_ASSERT(offsetof(AdapterRecord, supported) == 512, "AdapterRecord.supported");
BROLT_STATIC_ASSERT(offsetof(AdapterRecord, ieee8021p) == 514, "AdapterRecord.ieee8021p");
BROLT_STATIC_ASSERT(offsetof(AdapterRecord, nodeAddress) == 516, "AdapterRecord.nodeAddress");
BROLT_STATIC_ASSERT(offsetof(AdapterRecord, addressCount) == 522, "AdapterRecord.addressCount");
BROLT_STATIC_ASSERT(offsetof(AdapterRecord, addresses) == 524, "AdapterRecord.addresses");

#endif /* BROLT_BROLT_RECORDS_H */
