#pragma once
// LevelOpener: how the server frame opens levels. A level opens now as a
// long operation, or waits for the next frame while a save game is being
// written; opening closes the old session (keeping what the new level needs
// loaded) unless the Server migrates, makes the Server and hands it the
// request. Also the lookups a level request needs (levels and game
// configurations by name) and the default server level of the command line.
// Owned by the server frame (ServerFramework::GetLevels); the frame's
// Framework overrides forward here, and the steps a frame may override
// (DoOpenLevel, OpenLevel, SetLevelTransition, CloseSession) are called on it.
#include "Base/Types.h"

class ObjectType;
class ServerFramework;
class String;
class TypeRes;
struct OpenLevelArgs;

class LevelOpener {
public:
    explicit LevelOpener(ServerFramework& frame) : mFrame(frame) {}
    LevelOpener(const LevelOpener&) = delete;
    LevelOpener& operator=(const LevelOpener&) = delete;

    // Opens a level now (as a long operation); false when it cannot be opened
    // at this time (then it is queued for the next frame).
    bool OpenLevel(const OpenLevelArgs& args);
    // False while the save-game manager is busy: the game is paused and the
    // request queued for the next frame.
    bool CanOpenLevel(const OpenLevelArgs& args);
    // Opens a level on the frame's Server (made when there is none); true.
    bool DoOpenLevel(const OpenLevelArgs& args);
    // Hands a level request to the running server.
    void RequestLevel(const OpenLevelArgs& args);
    // Opens the server's current level again with its game rules (migrating).
    void RestartLevel();
    void OpenDefaultLevel();
    // A networked Server, then the level opened on it and its world started.
    void OpenLevelAsHost(const OpenLevelArgs& args);

    // The Level resource of that name (the null reference when none).
    static void FindLevel(TypeRes& out, const String& name);
    // A counted reference to a game configuration by name or by type (the
    // null reference when it is none).
    static void LoadGameConfigByName(TypeRes& out, const String& name);
    static void LoadGameConfigOfType(TypeRes& out, ObjectType* type);
    // Rewrites ("App", "DefaultCmdLine") so that it starts a server on the
    // level: an old "-server..." option is dropped, " -server:<name>" appended.
    static void SetDefaultServerLevel(const String& levelName);
    // The text SetDefaultServerLevel stores for a command line and a level.
    static String MakeDefaultServerCmdLine(const String& cmdLine, const String& levelName);
    // Adds an opened level to the recent levels ("Level" in the editor
    // configuration's recent-items database) unless it is the frame's start
    // level, and saves that configuration at once.
    void AddRecentLevel(const String& levelPath);

private:
    ServerFramework& mFrame;
};
