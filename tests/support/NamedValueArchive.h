#pragma once
// A small archive for tests: values are kept by property name as text, so a
// test can save an object, inspect or edit what was written, drop a property
// and load it back. Loading a property that is not in the map reports no
// value (HasValue false) and leaves the member alone, as text readers do.
// Change trackers named through SetChangeTracker are recorded in order.
#include <map>
#include <string>
#include <vector>

#include "types/Archive.h"

class NamedValueArchive : public Archive {
public:
    explicit NamedValueArchive(int32 mode) { mMode = mode; }

    std::map<std::string, std::string> mValues;
    std::vector<const ChangeTracker*> mTrackers;
    std::string mCurrent;

    Archive& SetPropertyName(PropertyDecl* decl) override {
        mCurrent = decl ? decl->Resolve() : "";
        return *this;
    }
    bool HasValue() const override { return !IsLoading() || mValues.count(mCurrent) != 0; }
    Archive& SetChangeTracker(const ChangeTracker* tracker) override {
        mTrackers.push_back(tracker);
        return *this;
    }

    Archive& SerializeBool(bool& value) override {
        if (IsSaving()) mValues[mCurrent] = value ? "1" : "0";
        else if (IsLoading() && HasValue()) value = mValues[mCurrent] == "1";
        return *this;
    }
    Archive& SerializeFloat(float& value) override {
        if (IsSaving()) mValues[mCurrent] = std::to_string(value);
        else if (IsLoading() && HasValue()) value = std::stof(mValues[mCurrent]);
        return *this;
    }
    Archive& SerializeInt32(int32& value) override {
        if (IsSaving()) mValues[mCurrent] = std::to_string(value);
        else if (IsLoading() && HasValue()) value = int32(std::stol(mValues[mCurrent]));
        return *this;
    }
    Archive& SerializeUInt32(uint32& value) override {
        if (IsSaving()) mValues[mCurrent] = std::to_string(value);
        else if (IsLoading() && HasValue()) value = uint32(std::stoul(mValues[mCurrent]));
        return *this;
    }
    Archive& SerializeSymbol(Symbol& value) override {
        if (IsSaving()) mValues[mCurrent] = value.c_str();
        else if (IsLoading() && HasValue()) value = Symbol(mValues[mCurrent].c_str());
        return *this;
    }
};
