/*
 * Lists the libzip functions that the archive code calls, as one list that shapes TZipApi and also
 * drives its binding in Zip(), so the declaration and the lookup cannot drift apart.
 */
#pragma once
// libzip, opened at its first use (see foundation/system/LateLibrary.h for why): only archives
// need it, and it brings libcrypto and bzip2.
#include "foundation/system/LateLibrary.h"

#include <zip.h>

namespace hv {

// X-macro: each X(name) is expanded by the macro passed in, so HV_LATE_ENTRIES builds TZipApi from
// this list and HV_LATE_BIND does the lookups in Zip(). A libzip function called through Zip()
// must be listed here, under its <zip.h> name, or TZipApi has no entry for it.
#define HV_ZIP_ENTRIES(X)                                                                                    \
    X(zip_close)                                                                                             \
    X(zip_discard)                                                                                           \
    X(zip_error_fini)                                                                                        \
    X(zip_error_init)                                                                                        \
    X(zip_error_init_with_code)                                                                              \
    X(zip_error_strerror)                                                                                    \
    X(zip_fclose)                                                                                            \
    X(zip_file_add)                                                                                          \
    X(zip_file_get_external_attributes)                                                                      \
    X(zip_file_set_external_attributes)                                                                      \
    X(zip_file_strerror)                                                                                     \
    X(zip_fopen_index)                                                                                       \
    X(zip_fread)                                                                                             \
    X(zip_get_name)                                                                                          \
    X(zip_get_num_entries)                                                                                   \
    X(zip_name_locate)                                                                                       \
    X(zip_open)                                                                                              \
    X(zip_open_from_source)                                                                                  \
    X(zip_register_cancel_callback_with_state)                                                               \
    X(zip_register_progress_callback_with_state)                                                             \
    X(zip_source_buffer)                                                                                     \
    X(zip_source_buffer_create)                                                                              \
    X(zip_source_file)                                                                                       \
    X(zip_source_free)                                                                                       \
    X(zip_stat_index)                                                                                        \
    X(zip_stat_init)                                                                                         \
    X(zip_strerror)

// Its contents come entirely from HV_ZIP_ENTRIES, so adding or removing a function means editing
// only that list.
struct TZipApi {
    HV_LATE_ENTRIES(HV_ZIP_ENTRIES)
};

// The entry points, loaded once (thread-safe); ELateLibraryError when libzip cannot be opened
// (the next call tries again).
const TZipApi& Zip();

} // namespace hv
