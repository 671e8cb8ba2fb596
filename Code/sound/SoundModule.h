#pragma once
// The sound module's classes: the sound resource base, playing instances,
// the reverb settings zones refer to and the sound-system front with its null
// form. (Header only: the module has no sources of its own yet.)
#include "sound/ReverbSetting.h"
#include "sound/Sound.h"
#include "sound/SoundInstance.h"
#include "sound/SoundSys.h"
#include "types/TypeList.h"

inline void AddSoundTypes(TypeList& list) {
    list.AddType(Sound::GetTypeDesc());
    list.AddType(SoundInstance::GetTypeDesc());
    list.AddType(SoundSys::GetTypeDesc());
    list.AddType(NullSoundSys::GetTypeDesc());
    list.AddType(ReverbSetting::GetTypeDesc());
}
