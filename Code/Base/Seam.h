#pragma once
// Subsystem fronts and the one way to install the current implementation.
//
// The wiring rule. A subsystem is reached in one of three ways, chosen by
// how many of it there are:
//
//   - one instance per process (a service): a Seam, below. The service's
//     front X and NullX sit in its folder; its module installs XImpl at
//     start-up. A layer that must call up into a service above it (the
//     types layer asking the resource layer to reload) does so through a
//     seam of its own front, never through a function pointer it is handed.
//   - one instance per world (a manager): a typed slot of the world's
//     Context (world/Context.h), made by type path when the world starts
//     and handed out through its front.
//   - objects made by type (entities, resources, drivers, rules): a type
//     path in the registry (types/ObjectTypeRegistry.h), as below.
//
// New wiring uses nothing else: no function-pointer setter for a service,
// no singleton of an implementation beside its seam, no base-class chain of
// hooks standing in for a front. Callbacks that belong to one call or one object (an
// archive's visitor, a job's kernel, a replicated value's change callback)
// are arguments, not wiring.
//
// Subsystems meet through fronts. A front is three classes in the
// subsystem's own folder:
//
//   X       the abstract interface: pure virtual operations, no data;
//   NullX   the null behaviour (what the program does while the subsystem
//           is absent): derives from X, overrides every operation;
//   XImpl   the real subsystem, added beside them when it is built.
//
// Callers only ever see X. Because X has no bodies, an implementation that
// forgets an operation does not compile, instead of silently doing nothing.
// Counters and spies belong to the tests (tests/support/), as doubles that
// derive from X.
//
// Service fronts (one instance per process) are installed through a Seam:
//
//   using ScriptMgrSeam = Seam<ScriptMgr, NullScriptMgr>;
//   ScriptMgrSeam::Get();             // the installed one, or the null one
//   ScriptMgrSeam::Install(&impl);    // the caller keeps ownership
//   ScriptMgrSeam::Install(nullptr);  // back to the null behaviour
//
// Fronts that are Objects made by type path through the registry (the
// Server, the net drivers, the game rules, Level) are installed through the
// registry instead: X is registered as an abstract class under its own name
// with "Interface" appended ("/NE/Types/Engine/ServerInterface"), and NullX
// is registered under the path callers create by ("/NE/Types/Engine/Server").
// When XImpl comes it takes that path over and NullX moves to a path of its
// own ("/NE/Types/Engine/NullServer"); callers keep creating by the same path
// and casting to X. A test installs its double by registering it under the
// path in its own program's registry.
//
// Install is meant for start-up, shutdown and tests; it is not synchronised
// against concurrent Get calls.

template <class X, class NullX>
class Seam {
public:
    using Interface = X;

    static X& Get() {
        X* installed = Slot();
        return installed ? *installed : Null();
    }
    // Installs impl (not owned); null goes back to the null behaviour.
    static void Install(X* impl) { Slot() = impl; }
    static bool IsInstalled() { return Slot() != nullptr; }
    // The null implementation (one per process).
    static NullX& Null() {
        static NullX sNull;
        return sNull;
    }

private:
    static X*& Slot() {
        static X* sInstalled = nullptr;
        return sInstalled;
    }
};

// Installs impl for the lifetime of the scope, then puts back what was
// installed before (tests and tools).
template <class SeamT>
class SeamScope {
    using X = typename SeamT::Interface;

public:
    explicit SeamScope(X* impl) : mPrevious(SeamT::IsInstalled() ? &SeamT::Get() : nullptr) { SeamT::Install(impl); }
    ~SeamScope() { SeamT::Install(mPrevious); }
    SeamScope(const SeamScope&) = delete;
    SeamScope& operator=(const SeamScope&) = delete;

private:
    X* mPrevious;
};
