#pragma once
// Sets a setting for the length of a scope, then puts its value back.
template <class S, class T>
class SettingScope {
public:
    SettingScope(S& setting, const T& value) : mSetting(setting), mBefore(setting.Get()) { setting.Set(value); }
    ~SettingScope() { mSetting.Set(mBefore); }
    SettingScope(const SettingScope&) = delete;
    SettingScope& operator=(const SettingScope&) = delete;

private:
    S& mSetting;
    T mBefore;
};
