#pragma once
// The hand-written members of "jsb.Downloader": "createDownloadFileTask" and
// the success and error report setters, defined on the class's prototype
// after registerNetworkBindings has made it.
namespace se {
class Object;
}

bool registerNetworkManualBindings(se::Object* global);
