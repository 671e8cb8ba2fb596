#pragma once
// Applet: a command-line tool that the program runs instead of the game
// (cache building and layout, dependency reports, preprocessing, packaging).
//
// Every tool is a registered class derived from Applet, named "<Name>Applet"
// (concrete tools live under "/NE/Types/Framework/"). The application frame
// finds it by the name given on the command line with "Applet" appended
// (CreateApplet), calls Start once with the text that followed the name, then
// calls Update at the start of every frame until it answers false, showing
// GetStatus's title and progress in its console meanwhile. Run is the
// synchronous entry for applets that drive other applets directly.
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Applet : public Object {
    NS_DECLARE_CLASS(Applet, Object)
public:
    Applet();
    ~Applet() override;

    // ---- virtual operations after Object's ----
    // Base: nothing.
    virtual void Start(const String& arguments);
    // Base: nothing.
    virtual void Run();
    // One step; false when the applet has finished (base: false, so an applet
    // that does not override it ends after its first frame).
    virtual bool Update();
    // Base: the name of the object's type with its first "Applet" removed
    // ("CacheDefraggerApplet" -> "CacheDefragger"), progress 0.
    virtual void GetStatus(String& title, float& progress);
};

// The title of a type name: the name without its first occurrence of
// "Applet" (a name without it stays whole).
String MakeAppletTitle(const char* typeName);

// Creates the applet the command line names: the registered class (or named
// type) called `name` + "Applet"; out holds it and the applet is returned.
// Null, with an error in the log and out left null, when no such type exists,
// it is not an Applet or it cannot be made.
Applet* CreateApplet(const String& name, SmartPtr<Object>& out);

// The console title the frame shows while an applet runs: "<title> <n>%
// complete" with n = floor(progress * 100), cut to 127 characters.
String FormatAppletProgress(const String& title, int32 percent);
// floor(progress * 100).
int32 GetAppletPercent(float progress);
