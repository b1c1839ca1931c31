// Why an upload failed, in Russian, in a sentence or two that a shop's administrator
// understands: which record, which attribute and what is wrong with it, what happened on the
// link and how far the upload came, or the scale's own refusal with its error number.
#pragma once

#include "host/types.h"
#include "scale/upload.h"

#include <chrono>
#include <cstddef>

// The reason for a failed upload of `goods` (the host's UTF-16 text, `length` units), which
// waited `wait` for each reply. Values are quoted from the host's own text.
WideString UploadFailureReason(const UploadResult& result, const WCHAR_T* goods,
                               std::size_t length, std::chrono::milliseconds wait);

// The meaning of one of the scale's error numbers ("память PLU заполнена" for 89).
const WCHAR_T* ScaleErrorMeaning(int error);
