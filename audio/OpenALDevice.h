#pragma once
// The process's one OpenAL output: the default device and one context, opened
// by the first user and closed after the last. The audio engine's back end and
// the speech player share it, so both mix into the same output.
namespace kestrel {

class OpenALDevice {
public:
    // Opens the device and makes its context current when nobody holds it yet;
    // false (and nothing held) when the device cannot be opened.
    static bool acquire();
    // Gives back one acquire; the last one destroys the context and closes the device.
    static void release();
    static bool isOpen();
};

} // namespace kestrel
