// The equipment framework's service methods; refused until they are built.
#include "addin/CAddInNative.h"

bool CAddInNative::GetVersion(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::GetInfo(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::GetExtraAction(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::GetParameters(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::SetParametersAsFunc(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::SetParametersAsProc(tVariant*, tVariant*, int32_t) {
    return false;
}
bool CAddInNative::GetError(tVariant*, tVariant*, int32_t) {
    return false;
}
