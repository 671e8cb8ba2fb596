#pragma once
// The file-backed player profiles. A signed-in profile keeps its settings
// file ("settings": the preferences, the profile data and the game data as
// property text) and its save games in its profile folder:
//
//   PlayerProfileWindows  a local profile named after the system user; its
//                         folder is the user's data folder (GetUserDataDir).
//   PlayerProfileSteam    a profile named after the online account; its
//                         folder is the user's data folder followed by the
//                         account id in decimal, and its files are written
//                         through the keyed DataTransform (first byte 0) with
//                         the key texts: the account id, the file name.
//
// Nothing is written until FlushWrites: each queued file replaces its
// predecessor through a temporary file (a failed write keeps the old file
// and the entry stays queued, and FlushWrites answers false). The folder is
// made private to the user (0700), the files too (0600).
//
// Loading the settings never fails: a missing, empty, oversized or
// undecodable file leaves the defaults; values read pass the setters'
// bounds.
#include "Base/String.h"
#include "Base/Types.h"
#include "net/PlayerProfile.h"

class DataTransform;

// Largest settings or save file read back (bytes).
constexpr uint32 kMaxProfileFileSize = 64u * 1024 * 1024;

class PlayerProfileWindows : public PlayerProfileCommon {
public:
    // folder: the profile folder (empty: the user's data folder). loadSettings:
    // read the settings file now.
    explicit PlayerProfileWindows(bool loadSettings, const String& folder = String());

    bool IsOnline() const override { return mOnline; }
    void GetDefaultMatchType(int32& out) const override { out = 2; }
    void SetOnline(bool online) { mOnline = online; }

    void RefreshSaveGames(const ProfileCallback& callback) override;
    void LoadSaveGame(int32 index, ByteBuffer& out, const ProfileCallback& callback) override;
    void SaveSettings() override;
    bool FlushWrites() override;

    // The file's bytes as stored (false: stored as they are).
    virtual bool EncodeData(const String& fileName, const ByteBuffer& bytes, ByteBuffer& out) const { return false; }
    // Stored bytes back to plain (false: not decodable here).
    virtual bool DecodeData(const String& fileName, const ByteBuffer& bytes, ByteBuffer& out) const { return false; }

    // Reads the settings file into the profile; false when the defaults stay.
    bool LoadSettings();
    // The same from the settings file's bytes (plain or transformed).
    bool LoadSettingsBytes(const ByteBuffer& bytes);
    const String& GetFolder() const { return mFolder; }
    String GetSettingsPath() const;
    // The bytes of the settings last queued.
    const ByteBuffer& GetSettingsBytes() const { return mSettingsBytes; }

    // The profile name made of a system user name: blanks become "_", then
    // everything but ASCII letters, digits and "_" is dropped. Empty when
    // nothing is left.
    static String MakeProfileName(const char* userName);
    // The user's name from the password database: the full name (the first
    // comma-separated field of the comment), else the login name.
    static String GetSystemUserName();

protected:
    // The name rules of construction: the system user's name, then the
    // "Client.PlayerNameOverride" setting when set.
    void NameFromSystemUser();

    String mFolder;  // without a final "/"
    bool mOnline = false;
    ByteBuffer mSettingsBytes;
};

class PlayerProfileSteam : public PlayerProfileWindows {
public:
    // accountId: the online account's 64-bit id; personaName: its display
    // name; userFolder: the user's data folder (empty: GetUserDataDir).
    PlayerProfileSteam(uint64 accountId, const String& personaName, const String& userFolder = String());

    String GetOnlineId() const override { return mAccountIdText; }
    bool IsOnline() const override { return true; }
    void GetDefaultMatchType(int32& out) const override { out = 0; }

    bool EncodeData(const String& fileName, const ByteBuffer& bytes, ByteBuffer& out) const override;
    bool DecodeData(const String& fileName, const ByteBuffer& bytes, ByteBuffer& out) const override;
    void SetUpCipherKey(const String& fileName, DataTransform& transform) const;

private:
    String mAccountIdText;
};

// Reads a whole profile file (at most kMaxProfileFileSize bytes); false when
// it is missing, unreadable or too large (out empty).
bool ReadProfileFile(const String& path, ByteBuffer& out);

// Moves the save games left in the shared "Saves" folder of the user's data
// folder into a profile folder, once: a file whose name is already taken in
// the profile folder stays where it is. The number of files moved.
uint32 MoveLandedSaves(const String& savesFolder, const String& profileFolder);
