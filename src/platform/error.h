// The program-wide error set. Names reach users ("sorvik: Corrupt"), so the
// spelling of each member is part of the interface; the numbers are not.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

namespace sorvik {

#define SORVIK_ERRORS(X)                                                       \
  /* keep protocol */                                                          \
  X(ConnClosed) X(UnexpectedFrame) X(StreamTooLong) X(TimedOut)                \
  /* artifacts, charter and engine limits */                                   \
  X(Corrupt) X(Exhausted) X(BudgetExceeded) X(Oversized) X(UnknownKey)         \
  X(DuplicateKey) X(ExpectedEquals) X(ExpectedValue) X(UnterminatedString)     \
  X(BadEscape) X(TooManyEntries) X(EmptyValue) X(Declined) X(VersionMismatch)  \
  X(GenerationMismatch) X(BadPattern) X(BoundUnsupported) X(TooManyPatterns)   \
  X(PowersetCapHit) X(NeedleTooShort) X(TooManyLiterals)                       \
  X(LiteralBytesExceeded) X(WordContext) X(BufferAnchor) X(HighByteClass)      \
  X(TooLarge) X(Malformed) X(Bail) X(Decline) X(BadMagic)                      \
  /* standard facilities */                                                    \
  X(OutOfMemory) X(Unsupported) X(Overflow) X(InvalidCharacter)                \
  /* platform: files, sockets, streams */                                      \
  X(FileNotFound) X(AccessDenied) X(IsDir) X(NotDir) X(NameTooLong)            \
  X(EndOfStream) X(PathAlreadyExists) X(NoSpaceLeft) X(DiskQuota)              \
  X(InputOutput) X(FileTooBig) X(SymLinkLoop) X(FileBusy) X(DeviceBusy)        \
  X(NoDevice) X(ReadOnlyFileSystem) X(BrokenPipe) X(WouldBlock)                \
  X(InvalidArgument) X(ProcessFdQuotaExceeded) X(SystemResources)              \
  X(ConnectionRefused) X(ConnectionResetByPeer) X(AddressInUse)                \
  X(NotDirEmpty) X(MemoryMappingNotSupported) X(MappingAlreadyExists)        \
  X(PermissionDenied) X(NotOpenForWriting) X(Unexpected)

// `None` is success; every other member is a failure with a printable name.
enum class [[nodiscard]] Error : std::uint16_t {
  None = 0,
#define SORVIK_ERROR_MEMBER(name) name,
  SORVIK_ERRORS(SORVIK_ERROR_MEMBER)
#undef SORVIK_ERROR_MEMBER
};

// The member's identifier, e.g. "FileNotFound"; "None" for success.
std::string_view errorName(Error error);

inline bool failed(Error error) { return error != Error::None; }

// The value of an exception the standard library threw, for code that must
// answer with a value: OutOfMemory for an allocation failure, Unexpected for
// anything else.
Error errorOfException(const std::exception& thrown);

}  // namespace sorvik
