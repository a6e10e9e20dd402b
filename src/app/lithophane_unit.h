#pragma once
// The main window comes here.
