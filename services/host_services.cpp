// Status line, message box, timer and binary data; refused until they are built.
#include "addin/CAddInNative.h"

bool CAddInNative::ShowInStatusLine(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::StartTimer(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::StopTimer(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::LoadPicture(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::ShowMessageBox(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::Loopback(tVariant*, tVariant*, int32_t) {
    return false;
}
void CAddInNative::EndTimer() {}
