#pragma once
// The measurement units and their conversion come here.
