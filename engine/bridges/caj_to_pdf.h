#pragma once
// CAJ to PDF through the CAJ reader plug-in (plugin_abi.h), loaded from the
// reader's folder for one conversion and unloaded after it.
#include <string_view>

namespace zenko {

// Converts `cajPath` to `pdfPath` (both made absolute from the current
// folder, which the service never changes, and which is restored after the
// conversion should the library change it) with the reader library in
// `readerFolder`. The library is loaded only when its MD5, read from the
// file just before the load, is `readerMd5` (lower-case hexadecimal).
// 0 when the library wrote the PDF, -2 when it refused; -1 when an argument
// is null or empty, something other than a regular file sits at the CAJ
// path or the library's, a path does not fit the record's 4096-byte
// buffers, or
// the library is missing, differs from its digest, or lacks its version or
// export.
int convertCajToPdf(const char* readerFolder, const char* cajPath, const char* pdfPath, std::string_view readerMd5);

}  // namespace zenko
