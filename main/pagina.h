// The page compiled into an executable. Each executable links exactly one
// asset table library that defines this function (the shipped program the
// real page; the end-to-end suite its own test page).
#pragma once

#include "platform/shell/asset.h"

ql::platform::shell::TabellaAsset tabella_asset_pagina();
