#include "dos_errors.h"

#include "failure.h"

namespace updater {

const char* DosErrorMessage(int code) {
  switch (code) {
    case 2:   // file not found
    case 18:  // no more files
      return kFileNotFound;
    case 3:   // path not found
    case 15:  // invalid drive
    case 53:  // network path not found
    case 67:  // network name not found
      return kPathNotFound;
    case 4:   // too many open files
    case 35:  // no FCB left
      return kTooManyFiles;
    case 5:   // access denied
    case 16:  // the current directory
    case 19:  // write-protected disk
    case 32:  // sharing violation
    case 33:  // lock violation
    case 65:  // network access denied
      return kPermissionDenied;
    case 8:  // not enough memory
      return kOutOfMemory;
    case 20:  // unknown unit
    case 50:  // network request not supported
    case 51:  // remote computer not listening
      return kDeviceUnavailable;
    case 21:  // drive not ready
      return kDiskNotReady;
    case 23:  // CRC error
    case 25:  // seek error
    case 26:  // unknown media type
    case 27:  // sector not found
    case 34:  // invalid disk change
      return kDiskMediaError;
    case 39:  // insufficient disk space
    case 82:  // no room for a directory entry
      return kDiskFull;
    case 80:  // file exists
    case 17:  // not the same device
      return kAccessError;
    default:
      return kDeviceIoError;
  }
}

}  // namespace updater
