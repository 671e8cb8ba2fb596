#pragma once
// After the editor applies a described type's text, the type's resources are
// reloaded (and, for a volatile type, the types built from it are rebuilt).
// Installs that step into the description code of the type layer.
void InstallDescribedTypeReload();
