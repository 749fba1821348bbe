/*
 * Runs programma() with the page's table function, which is passed uncalled.
 */
#include "main/pagina.h"
#include "main/programma.h"

int main(int argc, char** argv) { return ql::main::programma(argc, argv, tabella_asset_pagina); }
