/*
 * Gives the icon resource its number for scripts and code.
 */
#pragma once
#define IDI_LUMAVEIL 1
