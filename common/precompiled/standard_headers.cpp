// The object that owns the libraries' precompiled header
// (standard_headers.h); the libraries reuse what it builds.
