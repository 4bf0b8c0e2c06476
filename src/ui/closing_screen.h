/*
 * Declares the call that draws the closing panel over the screen.
 */
#pragma once

void showClosingPanel();
