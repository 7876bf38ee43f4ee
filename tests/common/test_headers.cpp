// The object that owns the tests' precompiled header (test_headers.h); the
// test programs reuse what it builds.
