#include "physics/sdk/SdkOutput.h"

#include <cstring>

LogChannel gLogPhys("Phys");

PhysicsOutputStream::PhysicsOutputStream() : mLock(-1) {}

void PhysicsOutputStream::ReportError(int32 code, const char* message, const char* file, int32 line) {
    (void)file;
    (void)line;
    if (!message) message = "";
    const int32 level = code == SDK_ERR_DB_INFO || code == SDK_ERR_DB_WARNING ? kLogInfo : kLogError;
    ScopedCriticalSection guard(mLock);
    if (!mLast.IsEmpty() && std::strncmp(message, mLast.CStr(), mLast.Length()) == 0) {
        ++mRepeats;
        return;
    }
    if (mRepeats > 1) gLogPhys.Print(level, "%s (%d times)", mLast.CStr(), mRepeats);
    mRepeats = 0;
    mLast = message;
    gLogPhys.Print(level, "%s", message);
}

int32 PhysicsOutputStream::ReportAssertViolation(const char* message, const char* file, int32 line) {
    gLogPhys.Print(kLogError, "Assertion: %s (%s:%d)", message ? message : "", file ? file : "", line);
    return 0;
}

void PhysicsOutputStream::Print(const char*) {}

PhysicsWarningSink::PhysicsWarningSink() : mLock(-1) {}

void PhysicsWarningSink::Warn(const String& text) {
    ScopedCriticalSection guard(mLock);
    if (mCount > 0 && mLatest == text) return;
    mLatest = text;
    ++mCount;
    gLogPhys.Print(kLogWarning, "%s", text.CStr());
}

String PhysicsWarningSink::GetLatest() const {
    ScopedCriticalSection guard(mLock);
    return mLatest;
}

void PhysicsWarningSink::Clear() {
    ScopedCriticalSection guard(mLock);
    mLatest = String();
    mCount = 0;
}

PhysicsWarningSink& GetPhysicsWarnings() {
    static PhysicsWarningSink sSink;
    return sSink;
}
