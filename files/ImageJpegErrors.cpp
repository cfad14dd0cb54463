#include "files/ImageJpegErrors.h"

#include <jerror.h>

namespace kestrel {
namespace {

void onJpegError(j_common_ptr codec)
{
    auto* errors = reinterpret_cast<JpegErrorManager*>(codec->err);
    std::longjmp(errors->jumpBack, 1);
}

// Level -1 is a warning about the data; it is recorded, never printed.
void onJpegMessage(j_common_ptr codec, int level)
{
    auto* errors = reinterpret_cast<JpegErrorManager*>(codec->err);
    if (level < 0 && errors->manager.msg_code == JWRN_JPEG_EOF)
        errors->dataEndedEarly = true;
}

} // namespace

jpeg_error_mgr* installJpegErrorManager(JpegErrorManager& errors)
{
    jpeg_error_mgr* manager = jpeg_std_error(&errors.manager);
    manager->error_exit = onJpegError;
    manager->emit_message = onJpegMessage;
    return manager;
}

} // namespace kestrel
