// Symbol visibility: everything is hidden unless marked here.
#pragma once

// Exported from whichever library compiles the declaration.
#define TAVRO_EXPORT __attribute__((visibility("default")))

// Kept inside the library even where its class is exported (an exported class exports every member).
#define TAVRO_LOCAL __attribute__((visibility("hidden")))

// Exported only from the iOS library / only from the Android library; hidden in the other copy,
// so the two copies of shared code never interpose.
#if defined(TAVRO_LIB_KELVORO)
#define TAVRO_KELVORO_EXPORT TAVRO_EXPORT
#define TAVRO_VESTREL_EXPORT
#elif defined(TAVRO_LIB_VESTREL)
#define TAVRO_KELVORO_EXPORT
#define TAVRO_VESTREL_EXPORT TAVRO_EXPORT
#else
// Outside the device libraries (the add-in) these declarations name symbols the libraries export.
#define TAVRO_KELVORO_EXPORT TAVRO_EXPORT
#define TAVRO_VESTREL_EXPORT TAVRO_EXPORT
#endif
