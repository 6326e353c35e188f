#pragma once
// Included by the fuzz targets whose inputs allocate and free many blocks (the
// video decoder's, the picture renderer's). AddressSanitizer holds freed memory
// back in a quarantine to find uses after free; its default of 256 MiB makes
// every input work through memory that is cold again. 32 MiB still holds what
// one input frees many times over, so a use after free within an input, or
// within the next few, is still found. ASAN_OPTIONS set by hand still win.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }
