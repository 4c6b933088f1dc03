#pragma once
// The library's entry points, declared once, in lookup order. Everything that
// needs their names (binding, the required check, the dump, the simulated
// library's exports) expands this list.
//
// X(name, required, shape, width)
//   required: Required or Optional (an optional one may be absent from the DLL)
//   shape:    Command (UCommand1), Getter (fills a zeroed buffer), Unused (only looked up)
//   width:    the buffer width a getter receives; 0 for the others

#include "reader/ReaderContract.h"

#define READER_ENTRY_POINTS(X)                                                                     \
    X(UCommand1, Required, Command, 0)                                                             \
    X(GetCardType, Required, Getter, kGetterWidth)                                                 \
    X(GetBmpPath, Required, Getter, kGetterWidth)                                                  \
    X(GetAddr, Required, Getter, kGetterWidth)                                                     \
    X(GetBegin, Required, Getter, kGetterWidth)                                                    \
    X(GetName, Required, Getter, kGetterWidth)                                                     \
    X(GetSex, Required, Getter, kGetterWidth)                                                      \
    X(GetSexGB, Required, Getter, kGetterWidth)                                                    \
    X(GetFolk, Required, Getter, kGetterWidth)                                                     \
    X(GetFolkGB, Required, Getter, kGetterWidth)                                                   \
    X(GetIDNum, Required, Getter, kGetterWidth)                                                    \
    X(GetDep, Required, Getter, kGetterWidth)                                                      \
    X(GetBirth, Required, Getter, kGetterWidth)                                                    \
    X(GetEnd, Required, Getter, kGetterWidth)                                                      \
    X(GetNewAddr, Required, Getter, kGetterWidth)                                                  \
    X(FID_GetEnName, Required, Getter, kGetterWidth)                                               \
    X(FID_GetSex, Required, Getter, kGetterWidth)                                                  \
    X(FID_GetSexGB, Required, Getter, kGetterWidth)                                                \
    X(FID_GetIDNum, Required, Getter, kGetterWidth)                                                \
    X(FID_GetNationality, Required, Getter, kGetterWidth)                                          \
    X(FID_GetChNationality, Required, Getter, kGetterWidth)                                        \
    X(FID_GetChName, Required, Getter, kGetterWidth)                                               \
    X(FID_GetBegin, Required, Getter, kGetterWidth)                                                \
    X(FID_GetEnd, Required, Getter, kGetterWidth)                                                  \
    X(FID_GetBirth, Required, Getter, kGetterWidth)                                                \
    X(FID_GetVersion, Required, Getter, kVersionWidth)                                             \
    X(FID_GetDep, Required, Getter, kGetterWidth)                                                  \
    X(FID_GetKlx, Optional, Unused, 0)                                                             \
    X(FID_GetGlx, Optional, Unused, 0)                                                             \
    X(FID_GetHzcx, Optional, Unused, 0)                                                            \
    X(FID_GetAuthDep, Required, Getter, kAuthDepWidth)                                             \
    X(FID_GetIDNumOld, Required, Getter, kGetterWidth)                                             \
    X(FID_GetOldVerRele, Required, Getter, kGetterWidth)                                           \
    X(GID_GetName, Required, Getter, kGetterWidth)                                                 \
    X(GID_GetSex, Required, Getter, kGetterWidth)                                                  \
    X(GID_GetSexGB, Required, Getter, kGetterWidth)                                                \
    X(GID_GetBirth, Required, Getter, kGetterWidth)                                                \
    X(GID_GetAddr, Required, Getter, kGetterWidth)                                                 \
    X(GID_GetIDNum, Required, Getter, kGetterWidth)                                                \
    X(GID_GetDep, Required, Getter, kGetterWidth)                                                  \
    X(GID_GetBegin, Required, Getter, kGetterWidth)                                                \
    X(GID_GetEnd, Required, Getter, kGetterWidth)                                                  \
    X(GID_GetPassPortId, Required, Getter, kGetterWidth)                                           \
    X(GID_SignCount, Required, Getter, kGetterWidth)                                               \
    X(GID_GetCardType, Required, Unused, 0)                                                        \
    X(GetSAMIDToStr, Required, Unused, 0)

enum class ReaderEntry : int {
#define X(name, required, shape, width) name,
    READER_ENTRY_POINTS(X)
#undef X
};

enum class EntryShape { Command, Getter, Unused };

struct ReaderEntryInfo {
    const char* name;
    bool required;
    EntryShape shape;
    size_t width;
};

namespace reader_entry_detail {
constexpr bool Required = true;
constexpr bool Optional = false;
constexpr EntryShape Command = EntryShape::Command;
constexpr EntryShape Getter = EntryShape::Getter;
constexpr EntryShape Unused = EntryShape::Unused;
} // namespace reader_entry_detail

inline constexpr ReaderEntryInfo kReaderEntries[] = {
#define X(name, required, shape, width)                                                            \
    {#name, reader_entry_detail::required, reader_entry_detail::shape, width},
    READER_ENTRY_POINTS(X)
#undef X
};

inline constexpr int kReaderEntryCount =
    static_cast<int>(sizeof(kReaderEntries) / sizeof(kReaderEntries[0]));
static_assert(kReaderEntryCount == 46);

constexpr const ReaderEntryInfo& EntryInfo(ReaderEntry entry) {
    return kReaderEntries[static_cast<int>(entry)];
}
