/*
 * Converts downloader records between script and native form: hints are read from a script object,
 * and a task is written out as a new one.
 */
#include "scripting/manual/NetworkRecordConversions.h"

#include "scripting/jswrapper/v8/Object.h"
#include "scripting/kit/Messages.h"

bool seval_to_DownloaderHints(const se::Value& value, kestrel::network::DownloaderHints* out) {
    if (!value.isObject()) {
        kit::reportPrecondition(kit::here(), kit::Name("seval_to_DownloaderHints"),
                                "Convert parameter to DownloaderHints failed!");
        return false;
    }
    se::Object* object = value.toObject();
    se::Value count;
    se::Value timeout;
    se::Value suffix;
    // All three values are checked before the first is stored, so `out` never mixes script values
    // with old ones.
    if (object->getProperty("countOfMaxProcessingTasks", &count) && count.isNumber() &&
        object->getProperty("timeoutInSeconds", &timeout) && timeout.isNumber() &&
        object->getProperty("tempFileNameSuffix", &suffix) && suffix.isString()) {
        out->countOfMaxProcessingTasks = count.toUint32();
        out->timeoutInSeconds = timeout.toUint32();
        out->tempFileNameSuffix = suffix.toString();
        return true;
    }
    *out = {0, 0, ""};
    // Unlike a value that is no object, which is reported and leaves `out` untouched, bad
    // properties reset it silently.
    return false;
}

bool DownloadTask_to_seval(const kestrel::network::DownloadTask& task, se::Value* out) {
    // The handle keeps the new object rooted while its properties are set.
    se::RootedHandle object(se::Object::createPlainObject());
    object->setProperty("identifier", se::Value(task.identifier));
    object->setProperty("requestURL", se::Value(task.requestURL));
    object->setProperty("storagePath", se::Value(task.storagePath));
    out->setObject(object.get());
    return true;
}
