/* A host written in C. It knows the component only by the slot numbers of its interfaces and
 * plays the host's part with plain structs of function pointers, so that a slot out of order
 * or a stray virtual in the component's declarations makes it fail. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/library_loader_c.h"

#ifdef _WIN32
#include <wchar.h>
typedef wchar_t WCHAR_T;
#define W(s) L##s
#else
#include <uchar.h>
typedef char16_t WCHAR_T;
#define W(s) u##s
#endif

/* The platform's C++ ABI. On Windows a virtual destructor takes one slot, its deleting
 * destructor, which takes an unsigned flags word (bit 0: free the object); on 32-bit x86 every
 * member function is called with thiscall (the object in ECX, the callee pops the arguments).
 * The Itanium C++ ABI of other systems gives a virtual destructor two slots, the complete and
 * the deleting destructor, and calls members as plain functions. */
#ifdef _WIN32
#ifndef DESTRUCTOR_SLOTS
#define DESTRUCTOR_SLOTS 1
#endif
#ifdef __i386__
#define MEMBER_CALL __attribute__((thiscall))
#endif
#endif
#ifndef DESTRUCTOR_SLOTS
#define DESTRUCTOR_SLOTS 2
#endif
#ifndef MEMBER_CALL
#define MEMBER_CALL
#endif
#define SLOT(n) (DESTRUCTOR_SLOTS + (n))

enum InitDoneSlot { INIT = SLOT(0), SET_MEM_MANAGER, GET_INFO, DONE };
enum LanguageExtenderSlot {
    REGISTER_EXTENSION_AS = SLOT(0),
    GET_N_PROPS,
    FIND_PROP,
    GET_PROP_NAME,
    GET_PROP_VAL,
    SET_PROP_VAL,
    IS_PROP_READABLE,
    IS_PROP_WRITABLE,
    GET_N_METHODS,
    FIND_METHOD,
    GET_METHOD_NAME,
    GET_N_PARAMS,
    GET_PARAM_DEF_VALUE,
    HAS_RET_VAL,
    CALL_AS_PROC,
    CALL_AS_FUNC
};
enum LocaleSlot { SET_LOCALE = SLOT(0) };

typedef struct {
    uint16_t type;
    union {
        void* pointer;
        WCHAR_T* wide;
        bool boolean;
        uint32_t u32;
    } value;
    uint32_t length;
    uint32_t elementCount;
} Cell;

typedef void (*AnySlot)(void);
typedef struct {
    const AnySlot* vtable;
} Object;

/* ---- the host's memory manager ---- */

typedef struct {
    const AnySlot* vtable;
    int blocks;
    uint32_t lastSize;
    void* kept[64];
} MemoryManager;

/* The host's objects live on main()'s stack: their destructor slots free nothing. */
#if DESTRUCTOR_SLOTS == 2
static void MEMBER_CALL NoDestructor(void* self) {
    (void)self;
}
#define DESTRUCTORS (AnySlot) NoDestructor, (AnySlot)NoDestructor
#else
static void* MEMBER_CALL NoDestructor(void* self, unsigned flags) {
    (void)flags;
    return self;
}
#define DESTRUCTORS (AnySlot) NoDestructor
#endif

static bool MEMBER_CALL AllocMemory(MemoryManager* self, void** block, uint32_t size) {
    if (self->blocks >= 64)
        return false;
    *block = malloc(size);
    self->kept[self->blocks++] = *block;
    self->lastSize = size;
    return *block != NULL;
}

static void MEMBER_CALL FreeMemory(MemoryManager* self, void** block) {
    (void)self;
    (void)block;
}

/* ---- the host's connection ---- */

typedef struct {
    const AnySlot* vtable;
    int calls;
} Connection;

static bool MEMBER_CALL AddError(Connection* self, int32_t code, const WCHAR_T* source,
                                 const WCHAR_T* description, int32_t result) {
    (void)code, (void)source, (void)description, (void)result;
    ++self->calls;
    return true;
}
static bool MEMBER_CALL ExternalEvent(Connection* self, const WCHAR_T* source,
                                      const WCHAR_T* message, const WCHAR_T* data) {
    (void)source, (void)message, (void)data;
    ++self->calls;
    return true;
}
static bool MEMBER_CALL SetStatusLine(Connection* self, const WCHAR_T* text) {
    (void)text;
    ++self->calls;
    return true;
}
static void* MEMBER_CALL GetInterface(Connection* self, int32_t which) {
    (void)which;
    ++self->calls;
    return NULL;
}

static const AnySlot kMemoryManagerSlots[] = {DESTRUCTORS, (AnySlot)AllocMemory,
                                              (AnySlot)FreeMemory};
static const AnySlot kConnectionSlots[] = {DESTRUCTORS, (AnySlot)AddError, (AnySlot)ExternalEvent,
                                           (AnySlot)SetStatusLine, (AnySlot)GetInterface};

/* ---- the component's slots, as function types ---- */

typedef bool(MEMBER_CALL* PtrArgFn)(Object*, void*);
typedef int32_t(MEMBER_CALL* IntFn)(Object*);
typedef void(MEMBER_CALL* VoidFn)(Object*);
typedef int32_t(MEMBER_CALL* FindFn)(Object*, const WCHAR_T*);
typedef const WCHAR_T*(MEMBER_CALL* NameFn)(Object*, int32_t, int32_t);
typedef bool(MEMBER_CALL* CellFn)(Object*, int32_t, Cell*);
typedef bool(MEMBER_CALL* NumberTestFn)(Object*, int32_t);
typedef int32_t(MEMBER_CALL* NumberFn)(Object*, int32_t);
typedef bool(MEMBER_CALL* DefValueFn)(Object*, int32_t, int32_t, Cell*);
typedef bool(MEMBER_CALL* ProcFn)(Object*, int32_t, Cell*, int32_t);
typedef bool(MEMBER_CALL* FuncFn)(Object*, int32_t, Cell*, Cell*, int32_t);
typedef void(MEMBER_CALL* LocaleFn)(Object*, const WCHAR_T*);

#define CALL(object, slot, type, ...) (((type)(object)->vtable[slot])((object), __VA_ARGS__))
#define CALL0(object, slot, type) (((type)(object)->vtable[slot])((object)))

/* Destroys and frees an object through the destructor slot of one of its interfaces. */
#if DESTRUCTOR_SLOTS == 2
typedef void(MEMBER_CALL* DeleteFn)(Object*);
#define DELETE_THROUGH(object) (((DeleteFn)(object)->vtable[1])((object)))
#else
typedef void*(MEMBER_CALL* DeleteFn)(Object*, unsigned);
#define DELETE_THROUGH(object) (((DeleteFn)(object)->vtable[0])((object), 1u))
#endif

/* ---- the exports ---- */

typedef long (*GetClassObjectFn)(const WCHAR_T*, Object**);
typedef long (*DestroyObjectFn)(Object**);
typedef const WCHAR_T* (*GetClassNamesFn)(void);
typedef int32_t (*SetPlatformCapabilitiesFn)(int32_t);

#define OpenLibrary PlatformLoadLibrary
#define FindExport PlatformFindExport

static int passed, failed;

static void Check(bool ok, const char* what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED: %s\n", what);
    }
}

static bool SameText(const WCHAR_T* a, const WCHAR_T* b) {
    if (a == NULL || b == NULL)
        return false;
    while (*a != 0 && *a == *b)
        ++a, ++b;
    return *a == *b;
}

/* The interface of an object that sits `index` pointers into it. */
static Object* Interface(Object* object, int index) {
    return (Object*)((char*)object + index * sizeof(void*));
}

int main(int argc, char** argv) {
    /* Nothing is lost in a buffer if a wrong slot brings the program down. */
    setvbuf(stdout, NULL, _IONBF, 0);
    const char* path = argc > 1 ? argv[1] : NULL;
    if (path == NULL) {
        printf("usage: c_host LIBRARY\n");
        return 2;
    }
    void* library = OpenLibrary(path);
    if (library == NULL) {
        printf("cannot load %s\n", path);
        return 1;
    }
    GetClassObjectFn getClassObject = (GetClassObjectFn)FindExport(library, "GetClassObject");
    DestroyObjectFn destroyObject = (DestroyObjectFn)FindExport(library, "DestroyObject");
    GetClassNamesFn getClassNames = (GetClassNamesFn)FindExport(library, "GetClassNames");
    SetPlatformCapabilitiesFn setCapabilities =
        (SetPlatformCapabilitiesFn)FindExport(library, "SetPlatformCapabilities");
    if (!getClassObject || !destroyObject || !getClassNames || !setCapabilities) {
        printf("an export is missing\n");
        return 1;
    }

    Check(SameText(getClassNames(), W("CAddInNative")), "GetClassNames");
    Check(setCapabilities(2) == 1, "SetPlatformCapabilities");

    Object* component = NULL;
    Check(getClassObject(W("CAddInNative"), &component) != 0 && component != NULL,
          "GetClassObject");
    if (component == NULL)
        return 1;
    /* The three interfaces sit one pointer apart, in their declared order. */
    Object* initDone = component;
    Object* extender = Interface(component, 1);
    Object* locale = Interface(component, 2);

    MemoryManager memory = {kMemoryManagerSlots, 0, 0, {0}};
    Connection connection = {kConnectionSlots, 0};
    Check(CALL(initDone, INIT, PtrArgFn, &connection), "Init");
    Check(CALL(initDone, SET_MEM_MANAGER, PtrArgFn, &memory), "setMemManager");
    Check(CALL0(initDone, GET_INFO, IntFn) == 2000, "GetInfo");
    if (failed > 0) {
        printf("the slot table does not match the library; nothing more is safe to call\n");
        return 1;
    }

    WCHAR_T* extension = NULL;
    Check(CALL(extender, REGISTER_EXTENSION_AS, PtrArgFn, &extension) &&
              SameText(extension, W("Tavrolink")) && memory.lastSize == 20,
          "RegisterExtensionAs");
    Check(CALL0(extender, GET_N_PROPS, IntFn) == 5, "GetNProps");
    Check(CALL(extender, FIND_PROP, FindFn, W("Port")) == 3, "FindProp");
    Check(CALL(extender, FIND_PROP, FindFn, W("Адрес")) == 2, "FindProp Russian");
    Check(SameText(CALL(extender, GET_PROP_NAME, NameFn, 4, 1), W("ТипОборудования")) &&
              memory.lastSize == 32,
          "GetPropName");

    WCHAR_T ip[] = W("127.0.0.1");
    Cell cell = {22, {ip}, 9, 0};
    Check(CALL(extender, SET_PROP_VAL, CellFn, 2, &cell), "SetPropVal");
    Cell read;
    memset(&read, 0, sizeof read);
    Check(CALL(extender, GET_PROP_VAL, CellFn, 2, &read) && read.type == 22 && read.length == 9 &&
              SameText(read.value.wide, ip),
          "GetPropVal");
    Check(CALL(extender, IS_PROP_READABLE, NumberTestFn, 1), "IsPropReadable");
    Check(!CALL(extender, IS_PROP_WRITABLE, NumberTestFn, 1), "IsPropWritable");

    Check(CALL0(extender, GET_N_METHODS, IntFn) == 17, "GetNMethods");
    Check(CALL(extender, FIND_METHOD, FindFn, W("ПолучитьОшибку")) == 16, "FindMethod");
    Check(SameText(CALL(extender, GET_METHOD_NAME, NameFn, 12, 1),
                   W("ПолучитьДополнительныеДействия")) &&
              memory.lastSize == 62,
          "GetMethodName");
    Check(CALL(extender, GET_N_PARAMS, NumberFn, 11) == 7, "GetNParams");
    Check(CALL(extender, HAS_RET_VAL, NumberTestFn, 14), "HasRetVal");
    Cell def;
    memset(&def, 0, sizeof def);
    Check(CALL(extender, GET_PARAM_DEF_VALUE, DefValueFn, 0, 1, &def) && def.type == 16 &&
              def.value.u32 == 2000,
          "GetParamDefValue");
    Cell result;
    memset(&result, 0, sizeof result);
    Check(!CALL(extender, CALL_AS_PROC, ProcFn, 0, NULL, 0), "CallAsProc refuses OpenPort");
    Check(!CALL(extender, CALL_AS_FUNC, FuncFn, 16, &result, NULL, 0) && result.type == 0,
          "CallAsFunc refuses GetError");

    CALL(locale, SET_LOCALE, LocaleFn, W("C"));
    Check(true, "SetLocale");

    CALL0(initDone, DONE, VoidFn);
    Check(destroyObject(&component) == 0 && component == NULL, "DestroyObject");
    Check(destroyObject(&component) == -1, "DestroyObject on an empty slot");
    Check(connection.calls == 0, "no host calls");

    /* The destructor slot of each interface ends the whole object: the component's own
     * destructor releases the address text it holds on its heap (a leak checker sees it). */
    for (int index = 0; index < 3; ++index) {
        Object* other = NULL;
        Check(getClassObject(W("CAddInNative"), &other) != 0 && other != NULL,
              "GetClassObject for the destructor slot");
        if (other == NULL)
            break;
        Check(CALL(Interface(other, 1), SET_PROP_VAL, CellFn, 2, &cell),
              "SetPropVal before the destructor slot");
        DELETE_THROUGH(Interface(other, index));
    }

    for (int i = 0; i < memory.blocks; ++i)
        free(memory.kept[i]);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
