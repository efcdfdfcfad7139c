#pragma once
// The game library's public surface: including this header reaches every public unit.
// Internal units (helper, internal_types) are included by the units that use them.
// Public units go here in this order as they are built: command, install, natives,
// microsoft_account, utils, java_utils, mod_loader, forge, fabric, quilt, news, runtime,
// vanilla_launcher, mrpack, exceptions, types, microsoft_types.

// clang-format off
#include "rarurarez_idoredur_uri/command.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/natives.hpp"
#include "rarurarez_idoredur_uri/microsoft_account.hpp"
#include "rarurarez_idoredur_uri/utils.hpp"
#include "rarurarez_idoredur_uri/java_utils.hpp"
#include "rarurarez_idoredur_uri/mod_loader/base.hpp"
#include "rarurarez_idoredur_uri/mod_loader/facade.hpp"
#include "rarurarez_idoredur_uri/mod_loader/forge.hpp"
#include "rarurarez_idoredur_uri/mod_loader/neoforge.hpp"
#include "rarurarez_idoredur_uri/mod_loader/fabric.hpp"
#include "rarurarez_idoredur_uri/mod_loader/quilt.hpp"
#include "rarurarez_idoredur_uri/forge.hpp"
#include "rarurarez_idoredur_uri/fabric.hpp"
#include "rarurarez_idoredur_uri/quilt.hpp"
#include "rarurarez_idoredur_uri/news.hpp"
#include "rarurarez_idoredur_uri/runtime.hpp"
#include "rarurarez_idoredur_uri/vanilla_launcher.hpp"
#include "rarurarez_idoredur_uri/mrpack.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/types.hpp"
#include "rarurarez_idoredur_uri/microsoft_types.hpp"
#include "rarurarez_idoredur_uri/warnings.hpp"
// clang-format on
