#pragma once
// Script values of the downloader's records: the hints a script passes to a
// new downloader and the task object every download callback receives.
#include "net/Downloader.h"
#include "scripting/jswrapper/v8/Value.h"

// Reads "countOfMaxProcessingTasks", "timeoutInSeconds" and "tempFileNameSuffix";
// any of them missing or of another kind gives (0, 0, "") and false.
bool seval_to_DownloaderHints(const se::Value& value, kestrel::network::DownloaderHints* out);
// A new object with "identifier", "requestURL" and "storagePath".
bool DownloadTask_to_seval(const kestrel::network::DownloadTask& task, se::Value* out);
