#include "net/PlayerProfileStorage.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Format.h"
#include "Base/List.h"
#include "Base/Log.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ReplaceFile.h"
#include "net/PlayerProfilePreferences.h"
#include "net/ProfileStorageImpl.h"
#include "resources/DataTransform.h"
#include "types/PropertyText.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Setting.h"

namespace {

StringSetting gPlayerNameOverride("Client", "PlayerNameOverride", 0, String());

constexpr const char* kSettingsFileName = "settings";

String WithoutFinalSlash(const String& folder) {
    String out = folder;
    while (out.Length() > 1 && out.CStr()[out.Length() - 1] == '/') out = String(out.CStr(), out.Length() - 1);
    return out;
}

// Creates the folder when missing and makes it the user's alone.
bool EnsurePrivateFolder(const String& folder) {
    if (folder.IsEmpty()) return false;
    if (!IsDirectory(folder)) {
        String withSlash = folder;
        withSlash += "/";
        CreateDirectoryPath(withSlash);
    }
    if (!IsDirectory(folder)) return false;
    struct stat info;
    if (::stat(folder.CStr(), &info) == 0 && (info.st_mode & 0777) != 0700) ::chmod(folder.CStr(), 0700);
    return true;
}

}  // namespace

bool ReadProfileFile(const String& path, ByteBuffer& out) {
    return ReadWholeProfileFile(path, kMaxProfileFileSize, out);
}

uint32 MoveLandedSaves(const String& savesFolder, const String& profileFolder) {
    const String from = WithoutFinalSlash(savesFolder);
    const String to = WithoutFinalSlash(profileFolder);
    if (from.IsEmpty() || to.IsEmpty() || from == to || !IsDirectory(from)) return 0;
    if (!EnsurePrivateFolder(to)) return 0;
    List<String> files;
    FindFiles(from, String("*"), files, false);
    uint32 moved = 0;
    for (const String& path : files) {
        String target = to;
        target += "/";
        target += GetFileName(path);
        if (Exists(target)) {
            gLogSys.Print(kLogWarning, "Player profile: %s stays in the shared folder (%s exists)", path.CStr(),
                          target.CStr());
            continue;
        }
        if (RenameFile(path, target)) {
            ::chmod(target.CStr(), 0600);
            ++moved;
        } else {
            gLogSys.Print(kLogError, "Player profile: could not move %s to %s", path.CStr(), target.CStr());
        }
    }
    ::rmdir(from.CStr());  // only when empty
    return moved;
}

// ---------------------------------------------------------------------------
// PlayerProfileWindows

PlayerProfileWindows::PlayerProfileWindows(bool loadSettings, const String& folder)
    : mFolder(WithoutFinalSlash(folder.IsEmpty() ? GetUserDataDir() : folder)) {
    NameFromSystemUser();
    if (loadSettings) LoadSettings();
}

String PlayerProfileWindows::MakeProfileName(const char* userName) {
    String out;
    if (!userName) return out;
    for (const char* c = userName; *c; ++c) {
        const unsigned char ch = static_cast<unsigned char>(*c == ' ' ? '_' : *c);
        if (ch < 0x80 && (std::isalnum(ch) || ch == '_')) out += char(ch);
    }
    return out;
}

String PlayerProfileWindows::GetSystemUserName() {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof(buffer), &found) != 0 || !found) return String();
    if (found->pw_gecos && found->pw_gecos[0] && found->pw_gecos[0] != ',') {
        const char* comma = std::strchr(found->pw_gecos, ',');
        return comma ? String(found->pw_gecos, uint32(comma - found->pw_gecos)) : String(found->pw_gecos);
    }
    return String(found->pw_name ? found->pw_name : "");
}

void PlayerProfileWindows::NameFromSystemUser() {
    const String user = MakeProfileName(GetSystemUserName().CStr());
    if (!user.IsEmpty()) mName = user;
    if (!gPlayerNameOverride.Get().IsEmpty()) mName = gPlayerNameOverride.Get();
}

String PlayerProfileWindows::GetSettingsPath() const {
    String path = mFolder;
    path += "/";
    path += kSettingsFileName;
    return path;
}

bool PlayerProfileWindows::LoadSettings() {
    ByteBuffer bytes;
    if (!ReadProfileFile(GetSettingsPath(), bytes)) return false;
    return LoadSettingsBytes(bytes);
}

bool PlayerProfileWindows::LoadSettingsBytes(const ByteBuffer& bytes) {
    if (bytes.Size() == 0) return false;
    ByteBuffer decoded;
    const ByteBuffer* text = &bytes;
    if (DataTransform::IsEncoded(bytes.Data(), bytes.Size())) {
        if (!DecodeData(String(kSettingsFileName), bytes, decoded) || decoded.Size() == 0) {
            gLogSys.Print(kLogWarning, "Player profile: %s cannot be read here; the defaults stay",
                          GetSettingsPath().CStr());
            return false;
        }
        text = &decoded;
    }
    PropertyTextReader reader;
    reader.Begin(reinterpret_cast<const char*>(text->Data()), uint32(text->Size()), PTF_LENIENT);
    PlayerProfilePreferences* preferences = Settings();
    preferences->SerializeData(reader);
    preferences->Apply();
    SerializeProfileData(reader);
    SerializeGameData(reader);
    reader.Finish();
    if (reader.GetError() != kArchiveOk && reader.GetError() != kArchiveWarnings)
        gLogSys.Print(kLogWarning, "Player profile: %s holds values that could not be read; they keep their defaults",
                      GetSettingsPath().CStr());
    preferences->MarkDirty(false);
    mDirty = false;
    if (GameSpecificProfileData* game = GetGameSpecificData()) game->OnLoaded();
    return true;
}

void PlayerProfileWindows::SaveSettings() {
    PropertyTextWriter writer;
    writer.Begin();
    Settings()->SerializeData(writer);
    SerializeProfileData(writer);
    SerializeGameData(writer);
    writer.Finish();
    const String& text = writer.GetText();
    mSettingsBytes.Clear();
    mSettingsBytes.Append(text.CStr(), text.Length());
    Array<String> names;
    names.PushBack(String(kSettingsFileName));
    QueueWrite(names, mSettingsBytes);
}

bool PlayerProfileWindows::FlushWrites() {
    bool all = true;
    const bool folder = EnsurePrivateFolder(mFolder);
    if (!folder) gLogSys.Print(kLogError, "Player profile: no profile folder %s", mFolder.CStr());
    Array<ProfileWriteEntry> failed;
    for (ProfileWriteEntry& entry : mWriteQueue) {
        // A name that would leave the folder never gets written: the entry
        // is dropped, not kept for another try.
        bool refused = false;
        for (const String& name : entry.fileNames)
            if (!ProfileStorageImpl::IsValidName(name)) {
                gLogSys.Print(kLogError, "Player profile: refused the file name \"%s\"", name.CStr());
                refused = true;
            }
        if (refused) {
            all = false;
            continue;
        }
        bool written = folder;
        for (uint32 i = 0; i < entry.fileNames.Size() && written; ++i) {
            const String& name = entry.fileNames[i];
            String path = mFolder;
            path += "/";
            path += name;
            ByteBuffer encoded;
            const ByteBuffer& bytes = EncodeData(name, entry.bytes, encoded) ? encoded : entry.bytes;
            String error;
            if (!ReplaceFileContent(path, bytes.Data(), bytes.Size(), &error, nullptr, 0600)) {
                gLogSys.Print(kLogError, "Player profile: could not write %s: %s", path.CStr(), error.CStr());
                written = false;
            }
        }
        if (written) {
            gLogSys.Print(kLogInfo, "Player profile: wrote %u file(s) in %s", unsigned(entry.fileNames.Size()),
                          mFolder.CStr());
        } else {
            all = false;
            failed.PushBack(std::move(entry));
        }
    }
    mWriteQueue.Clear();
    for (ProfileWriteEntry& entry : failed) mWriteQueue.PushBack(std::move(entry));
    return all;
}

void PlayerProfileWindows::RefreshSaveGames(const ProfileCallback& callback) {
    WaitForAsync();
    mStorageCallback = callback;
    mSaveList.Clear();
    List<String> files;
    FindFiles(mFolder, String("*.SAV"), files, false);
    for (const String& path : files) mSaveList.PushBack(ProfileSaveEntry{GetFileName(path)});
    mSavedGamesUpToDate = true;
    CompleteStorage(true);
}

void PlayerProfileWindows::LoadSaveGame(int32 index, ByteBuffer& out, const ProfileCallback& callback) {
    WaitForAsync();
    out.Clear();
    mStorageCallback = callback;
    if (index < 0 || index >= int32(mSaveList.Size())) {
        gLogSys.Print(kLogError, "Player profile: no save game %d (the list holds %d)", int(index),
                      int(mSaveList.Size()));
        CompleteStorage(false);
        return;
    }
    const String& name = mSaveList[index].fileName;
    String path = mFolder;
    path += "/";
    path += name;
    ByteBuffer bytes;
    if (!ReadProfileFile(path, bytes)) {
        CompleteStorage(false);
        return;
    }
    if (DataTransform::IsEncoded(bytes.Data(), bytes.Size())) {
        if (!DecodeData(name, bytes, out)) {
            gLogSys.Print(kLogError, "Player profile: the save game %s cannot be read here", path.CStr());
            CompleteStorage(false);
            return;
        }
    } else {
        out = std::move(bytes);
    }
    CompleteStorage(true);
}

// ---------------------------------------------------------------------------
// PlayerProfileSteam

namespace {

String AccountIdText(uint64 id) {
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRIu64, id);
    return String(text);
}

String AccountFolder(const String& userFolder, uint64 id) {
    String folder = WithoutFinalSlash(userFolder.IsEmpty() ? GetUserDataDir() : userFolder);
    folder += "/";
    folder += AccountIdText(id);
    return folder;
}

}  // namespace

PlayerProfileSteam::PlayerProfileSteam(uint64 accountId, const String& personaName, const String& userFolder)
    : PlayerProfileWindows(false, AccountFolder(userFolder, accountId)), mAccountIdText(AccountIdText(accountId)) {
    mVoiceFlag = 1;
    mName = personaName;
    LoadSettings();
}

void PlayerProfileSteam::SetUpCipherKey(const String& fileName, DataTransform& transform) const {
    transform.ClearKey();
    transform.AddKey(mAccountIdText);
    transform.AddKey(fileName);
}

bool PlayerProfileSteam::EncodeData(const String& fileName, const ByteBuffer& bytes, ByteBuffer& out) const {
    DataTransform transform;
    SetUpCipherKey(fileName, transform);
    return transform.Encode(bytes, out);
}

bool PlayerProfileSteam::DecodeData(const String& fileName, const ByteBuffer& bytes, ByteBuffer& out) const {
    DataTransform transform;
    SetUpCipherKey(fileName, transform);
    return transform.Decode(bytes, out);
}
