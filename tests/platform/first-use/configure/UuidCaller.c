// Says whether libuuid was loaded when the program started, then calls it.
#include <dlfcn.h>
#include <stdio.h>
#include <uuid/uuid.h>

int main(void) {
    void* loaded = dlopen("libuuid.so.1", RTLD_NOW | RTLD_NOLOAD);
    printf("loaded at start: %d\n", loaded != NULL);
    uuid_t parsed;
    char text[37] = {0};
    if (uuid_parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427", parsed) != 0) return 1;
    uuid_unparse_lower(parsed, text);
    printf("parsed: %s\n", text);
    return 0;
}
