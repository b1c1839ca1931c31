/* Loading a shared library and finding an export, for hosts written in C. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The loaded library, or null. It stays loaded for the life of the process. */
void* PlatformLoadLibrary(const char* path);
/* The address of an exported function, or null. */
void* PlatformFindExport(void* library, const char* name);

#ifdef __cplusplus
}
#endif
