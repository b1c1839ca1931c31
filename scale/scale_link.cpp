// The scale link's methods; they arrive with the scale connection and are refused until then.
#include "addin/CAddInNative.h"

bool CAddInNative::OpenPort(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::ClosePort(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::ClearBase(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::UploadGoods(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::TestDevice(tVariant*, tVariant*, int32_t) {
    return false;
}
void CAddInNative::EndScaleLink() {}
