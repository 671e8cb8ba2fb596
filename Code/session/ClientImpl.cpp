// The client session: construction, start, the front's questions and the
// state machine's changes of state with their entry actions.
#include "session/ClientImpl.h"

#include "Base/Log.h"
#include "input/InputFilter.h"
#include "input/InputMgr.h"
#include "net/HttpPoster.h"
#include "net/NetDriver.h"
#include "net/NullOnlineServices.h"
#include "net/PlayerProfile.h"
#include "net/ReplicationMgr.h"
#include "net/UDPDriver.h"
#include "resources/LoadBatch.h"
#include "script/ScriptMgr.h"
#include "session/ClientInput.h"
#include "session/ClientRender.h"
#include "session/ClientSettings.h"
#include "session/ClientView.h"
#include "sound/SoundSys.h"
#include "session/ControlMessages.h"
#include "session/HumanPlayer.h"
#include "types/Archive.h"
#include "types/ObjectRole.h"
#include "types/Serializers.h"
#include "types/ToolMenu.h"
#include "types/TypeDecl.h"
#include "world/Context.h"
#include "world/Entity.h"
#include "world/GameRules.h"
#include "world/WorldFlags.h"

FloatSetting gClientInitialConnectTimeout("Net", "InitialConnectTimeout", 0, 30.0f);
FloatSetting gClientDisconnectTimeout("Net", "DisconnectTimeout", 0, 2.0f);
BoolSetting gClientSeamlessConnection("Client", "SeamlessConnection", 0, true);
StringSetting gClientDesiredAvatar("Client", "DesiredAvatar", 0, String());
StringSetting gClientMPClientVersion("Client", "MPClientVersion", 0, String());
BoolSetting gClientShowMessages("Client", "ShowMessages", 0, true);
BoolSetting gClientEnableGameStats("Client", "EnableGameStats", 0, false);
BoolSetting gServerShareContext("Server", "ShareContext", 0, true);

ClientImpl::ClientImpl()
    : mInputComponent(std::make_unique<ClientInput>()),
      mViewComponent(std::make_unique<ClientView>()),
      mRender(std::make_unique<ClientRender>()) {}

ClientImpl::~ClientImpl() {
    // (The listeners' weak target is already gone here: they are taken out
    // by who they are, not by whether they could still be called.)
    if (mListening) ClientView::RemoveSettingListeners(mShadingListener, mWireframeListener);
    ReleaseWorld();
    DropReplication();
    ReleaseDriver();
    mFrame = nullptr;
    mInputMgr.Reset();
    mGraphics.Reset();
    mSound.Reset();
}

void AnimNameToEntityPair::Serialize(Archive& ar) {
    NS_PROPERTY(ar, mAnimName, "");
    NS_PROPERTY(ar, mEntityType, "", PropRequired(Entity::GetTypeDesc()));
}

void ClientProperties::Serialize(Archive& ar) {
    NS_PROPERTY_NAMED(ar, "MT_STATUS", mMessageColors[MT_STATUS], "");
    NS_PROPERTY_NAMED(ar, "MT_GAMEPLAY", mMessageColors[MT_GAMEPLAY], "");
    NS_PROPERTY_NAMED(ar, "MT_TCR", mMessageColors[MT_TCR], "");
    NS_PROPERTY_NAMED(ar, "MT_CHAT", mMessageColors[MT_CHAT], "");
    NS_PROPERTY(ar, mBootLevel, "Level behind menus");
    NS_PROPERTY(ar, mBootVideos, "Video played at game boot");
    NS_PROPERTY(ar, mBootVideosNorthAmerica, "North American videos played at game boot");
    NS_PROPERTY(ar, mInputFilter, "Type of input filter to use before getting a avatar or menu");
    NS_PROPERTY(ar, mStopFullScreenVideoInputCode, "Input code to skip full screen videos",
                PropEnum(GetInputActionEnumNames()));
    NS_PROPERTY(ar, mGloomwrightInputFilter, "Type of input filter to use when we are swtiching to Gloomwright");
    NS_PROPERTY(ar, mCinematicInputFilter, "Type of input filter to use while a cinematic is playing");
    NS_PROPERTY(ar, mLoadingInputFilter, "Type of input filter to use while loading");
    NS_PROPERTY(ar, mSkippableVideoInputFilter, "Type of input filter to use while playing the boot video");
    NS_PROPERTY(ar, mDefaultPostFX, "Default post processing");
    NS_PROPERTY(ar, mFlashDuration, "Respawn flash duration");
    NS_PROPERTY(ar, mGameFontScaleFactor, "How big/small our game font is on clients.");
    NS_PROPERTY(ar, mMessagesLineSpacing, "Space between client message lines.");
    NS_PROPERTY(ar, mEmptyMenu, "Empty Menu for menues which are not present on console");
    NS_PROPERTY_NAMED(ar, "mGloomwrightInputCommands", mMenus[0],
                      "Collection of ToolMenuCommands to use when we are swtiching to Gloomwright");
    NS_PROPERTY_NAMED(ar, "mCinematicInputCommands", mMenus[1],
                      "Collection of ToolMenuCommands to use while a cinematic is playing");
    NS_PROPERTY_NAMED(ar, "mLoadingInputCommands", mMenus[2],
                      "Collection of ToolMenuCommands filter to use while loading");
    NS_PROPERTY_NAMED(ar, "mGloomwrightEditorMenu", mMenus[3],
                      "Main Menu Associated with the Gloomwright Client during Edit Mode.");
    NS_PROPERTY_NAMED(ar, "mGloomwrightEditorToolsMenu", mMenus[4], "Common tools");
    NS_PROPERTY_NAMED(ar, "mGloomwrightEditorPropertyMenu", mMenus[5], "common property tools menu");
    NS_PROPERTY_NAMED(ar, "mGloomwrightGameMenu", mMenus[6],
                      "Main Menu Associated with the Gloomwright Client during Game Mode.");
    NS_PROPERTY(ar, mCinematicPreviewAnimNameToEntityPairs,
                "Associations between animation names and entity types. Used in cinematic preview to create "
                "missing entities that would normally already be in a running game.",
                PropBlocks());
}

namespace {

// Holds an instance of the named filter type (none when the type is not a
// filter); a filter of the same type already held is kept.
void TakeNamedInputFilter(SmartPtr<InputFilter>& held, ObjectType* type) {
    if (type && !type->IsA(InputFilter::GetTypeDesc())) {
        gLogSys.Print(kLogWarning, "Client: %s is not an input filter", type->GetPath().CStr());
        type = nullptr;
    }
    if (held && held->GetType() == type) return;
    held = CreateInstanceOf<InputFilter>(type);
}

// Holds the menu a menu reference names: the loaded menu when the reference
// is bound to one, else an instance of its type; none without a menu.
void TakeNamedMenu(SmartPtr<ToolMenu>& held, const TypeRes& reference) {
    ObjectType* type = reference.GetType();
    if (!type) {
        held = SmartPtr<ToolMenu>();
        return;
    }
    if (ToolMenu* loaded = reference.GetAs<ToolMenu>()) {
        held = SmartPtr<ToolMenu>(loaded);
        return;
    }
    if (held && held->GetType() == type) return;
    held = CreateInstanceOf<ToolMenu>(type);
}

}  // namespace

void ClientImpl::SerializeProperties(Archive& archive) {
    Client::SerializeProperties(archive);
    mProperties.Serialize(archive);
    if (!archive.IsLoading()) return;
    mInputComponent->mStopFullScreenVideoInputCode = mProperties.mStopFullScreenVideoInputCode;
    // The input side works with the named filters themselves.
    ClientInput& input = *mInputComponent;
    TakeNamedInputFilter(input.mInputFilter, mProperties.mInputFilter);
    TakeNamedInputFilter(input.mEditorInputFilter, mProperties.mGloomwrightInputFilter);
    TakeNamedInputFilter(input.mCinematicInputFilter, mProperties.mCinematicInputFilter);
    TakeNamedInputFilter(input.mLoadingInputFilter, mProperties.mLoadingInputFilter);
    TakeNamedInputFilter(input.mSkippableVideoInputFilter, mProperties.mSkippableVideoInputFilter);
    // Each menu named is held; a reference changes only when the menu does.
    for (uint32 i = 0; i < ClientProperties::kMenuCount; ++i) {
        ObjectType* menu = mProperties.mMenus[i];
        if (menu && !menu->IsA(ToolMenu::GetTypeDesc())) menu = nullptr;
        if (mMenuRefs[i].GetType() == menu) continue;
        mMenuRefs[i].Reset();
        if (!menu) continue;
        mMenuRefs[i] = TypeRes(menu);
        if (!mMenuRefs[i].GetType()) mMenuRefs[i].SetUnresolved(menu);  // no resource manager to bind it
    }
    // The first three menus are the tool commands that go with the editor's,
    // the cinematic's and the loading input filters.
    TakeNamedMenu(input.mEditorInputCommands, mMenuRefs[0]);
    TakeNamedMenu(input.mCinematicInputCommands, mMenuRefs[1]);
    TakeNamedMenu(input.mLoadingInputCommands, mMenuRefs[2]);
    // A reload of the client's properties (its type edited while playing)
    // remakes the cinematic subscriptions of the playing client.
    SubscribeCinematicEvents();
}

bool ClientImpl::Init(const ClientInitArgs& args) {
    mFrame = args.mFrame;
    mGraphics = args.mGraphics;
    mSound = args.mSound;
    mInputMgr = args.mInput;
    mRegionMgrType = args.mRegionMgrType;
    SetOwnServerAddressSource(args.mOwnServerAddress, args.mFrame);
    mStatsSink = CreateStatsSink(gClientEnableGameStats, args.mStatsPoster);
    mDemoPath = args.mDemoPath;
    mDemoPlayback = args.mDemoPlayback && !mDemoPath.IsEmpty();
    mInitialised = true;
    // Scripts reach the client and the game configuration by name.
    if (mFrame) {
        ScriptMgr::Get().SetGlobal(GetSelf().Lock(), "gClient");
        const TypeRes& config = GetGameConfigRef();
        if (config.IsLive()) ScriptMgr::Get().SetGlobal(config.GetObject()->GetSelf().Lock(), "gGameConfig");
    }
    // The first world; a client without one cannot start.
    if (!CreateContext(nullptr)) {
        gLogSys.Print(kLogError, "Client: no world could be made");
        return false;
    }
    // The view components: the view flags from the settings (and kept in
    // step with them), the input callback with the input manager.
    mViewComponent->InitViewFlags(*this, IsCollisionWiresView());
    if (SmartPtr<ClientImpl> self = WeakPtr<ClientImpl>(GetSelf().GetNode()).Lock()) {
        mShadingListener = SettingListener(self, &ClientImpl::OnShadingSettingChanged);
        mWireframeListener = SettingListener(self, &ClientImpl::OnWireframeChanged);
        ClientView::AddSettingListeners(mShadingListener, mWireframeListener);
        mListening = true;
        mInputComponent->SetInputCallback(InputActionHandler(self, &ClientImpl::OnInputEvent));
    }
    mInputComponent->InstallInputCallback(*this);
    return true;
}

void ClientImpl::Shutdown() {
    if (mShuttingDown) return;
    mShuttingDown = true;
    // Leaving a game in progress tells the server; anything else just goes.
    if (mDriver && mServerConnection != -1 && mState != ClientState::kDisconnected) {
        SendKind(CMSG_LEAVE, kLeaveSendFlags);
        mDriver->Update(0.0f);
        gLogSys.Print(kLogInfo, "Client: left the server");
    }
    if (mState != ClientState::kDisconnected) SetState(ClientState::kDisconnected);
    CloseWorld();
    ReleaseWorld();
    // A recording ends with its end record (a stop signal comes here too).
    if (mDemoRecorder) {
        mDemoRecorder->Close();
        gLogSys.Print(kLogInfo, "Client: demo recording %s closed", mDemoPath.CStr());
        mDemoRecorder.Reset();
    }
    mStatsSink.Reset();
    mGraphics.Reset();
    mSound.Reset();
}

SmartPtr<GameStatsSink> ClientImpl::CreateStatsSink(bool enabled, Object* poster) {
    HttpPoster* http = ObjectCast<HttpPoster>(poster);
    return CreateGameStatsSink(enabled, http ? WeakPtr<HttpPoster>(http->GetSelf().GetNode()) : WeakPtr<HttpPoster>());
}

void ClientImpl::RecordLevelEvent(GameStatKind kind) {
    if (!mStatsSink || !mWorld || mWorld->IsInEditMode()) return;
    if (kind == kStatLoadLevel) {
        PlayerProfileMgr& profiles = GetPlayerProfileMgr();
        if (PlayerProfile* profile = profiles.GetPlayerProfile(0)) mStatsSink->SetPlayerName(profile->GetName());
    }
    GameStatEvent event;
    if (RegionMgr* region = GetRegionMgr()) event.mFirstItem = region->GetCurrentLevel().GetType();
    mStatsSink->RecordEvent(kind, event);
}

void ClientImpl::AddMessage(const String& text, int32 kind) { mMessages.Add(text, kind); }

bool ClientImpl::IsIdle() const { return mState == ClientState::kDisconnected; }

bool ClientImpl::IsJoining() const {
    return mState != ClientState::kDisconnected && mState != ClientState::kConnected &&
           mState != ClientState::kDisconnecting;
}

float ClientImpl::GetLoadingProgress() const {
    switch (mState) {
        case ClientState::kLoading:
        case ClientState::kAwaitingFence:
        case ClientState::kFinishingLoad: return mProgress;
        default: return -1.0f;
    }
}

bool ClientImpl::IsLevelReady() const {
    const bool worldLoading = mWorld && mWorld->IsLoading();
    return !mLevelResource.GetType() && !worldLoading && mState != ClientState::kFinishingLoad;
}

void ClientImpl::CancelDisconnect() {
    mDisconnectError = false;
    mErrorText = String();
}

// ---------------------------------------------------------------------------
// States

void ClientImpl::SetState(ClientState next) {
    mState = next;
    mStateTimer = 0.0f;
    LogState();
    EnterState();
}

void ClientImpl::LogState() const { gLogSys.Print(kLogInfo, "Client state: %s", GetClientStateName(mState)); }

void ClientImpl::EnterState() {
    ClientTimeouts timeouts;
    timeouts.mInitialConnect = gClientInitialConnectTimeout.Get();
    timeouts.mDisconnect = mDisconnectTimeout >= 0.0f ? mDisconnectTimeout : gClientDisconnectTimeout.Get();
    timeouts.mStrippedInstallation = false;
    switch (mState) {
        case ClientState::kDisconnected:
            mDisconnectError = true;
            RecordLevelEvent(kStatUnloadLevel);
            return;
        case ClientState::kDisconnecting:
            if (mDriver) SendKind(CMSG_LEAVE, kLeaveSendFlags);
            if (!mDriver) return;
            // A world shared with the server needs no answer from it.
            if (IsSharedWorld()) {
                mDisconnectError = true;
                SetState(ClientState::kDisconnected);
                return;
            }
            StartStateTimer(GetClientStateTimeout(mState, timeouts));
            return;
        case ClientState::kConnected:
            SendKindSequence(CMSG_FENCE_REACHED);
            RecordLevelEvent(kStatLoadLevel);
            // The loading input gives way to the player's.
            mInputComponent->ApplyInputSetup(*this);
            if (RegionMgr* region = GetRegionMgr()) region->SetStateFlags(RegionMgr::kStateEntityPasses, true);
            if (mDriver && mServerConnection != -1) mDriver->SetConnectionTimeout(mServerConnection, kConnectedTimeout);
            if (mLocalPlayer)
                gLogSys.Print(kLogInfo, "Client: playing as %s (player %d, local %s)",
                              mLocalPlayer->GetPlayerName().CStr(), int(mLocalPlayer->GetPlayerId()),
                              mLocalPlayer->IsLocal() ? "yes" : "no");
            if (const UDPDriver* udp = ObjectCast<UDPDriver>(mDriver))
                gLogSys.Print(kLogInfo, "Client: %u datagrams went through the system", unsigned(udp->GetSystemSendCount()));
            if (RegionMgr* region = GetRegionMgr())
                gLogSys.Print(kLogInfo, "Client: world holds %u entities and %u other objects",
                              unsigned(region->GetEntityCount()), unsigned(region->GetObjectCount()));
            return;
        case ClientState::kNetworkChange:
            // Standby: a lost server leads here again until the frame
            // reconnects.
            mCurrentLevel.flags[2] = true;
            mDisconnectError = true;
            mLeavingForNetworkChange = false;
            return;
        default:
            StartStateTimer(GetClientStateTimeout(mState, timeouts));
            return;
    }
}

ObjectType* ClientImpl::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ClientImpl, false>("/NE/Types/Engine/", "Client", &Client::GetTypeDesc);
}
