// SPDX-License-Identifier: MIT
#ifndef STANDARDERRORSILENCED_H
#define STANDARDERRORSILENCED_H

// Points standard error at /dev/null for the object's lifetime. The PNG
// library writes its errors straight there, past Qt's message handler, and
// standard error carries only the program's own words; the failure itself is
// reported all the same. Whatever the process writes to standard error
// meanwhile is lost too, so only a stretch that has nothing to say of its own
// may be silenced.
class StandardErrorSilenced
{
public:
    StandardErrorSilenced();
    ~StandardErrorSilenced();

    StandardErrorSilenced(const StandardErrorSilenced &) = delete;
    StandardErrorSilenced &operator=(const StandardErrorSilenced &) = delete;

private:
    const int saved;
};

#endif // STANDARDERRORSILENCED_H
