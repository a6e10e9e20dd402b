(Lithophane Toolpath File.)
(Toolpath Creation Program Lithophane G-code Generator 2026)
(Z at top of Work = -0,5)
(Cutter Diameter = 3 mm )
(Feedrate = 800 mm/min )
(Picture Bottom Left Corner = X0 Y0 mm )
(Tool Clearance above work for Black areas is 1 mm )
(Picture Size = 2W, 2H Pixels)
(Picture Size scanned by cutter= 97,0000W, 97,0000H mm )
(Picture Size o/a inc. cutter Ø= 100,0000W, 100,0000H mm )
(Step Per Pixel = 48,5000 mm )
(Max Plunge depth = 2,5 mm )
(XY Plane, Metric, Absolute distance mode, mm/min feedrate)
G17 G21 G90 G94
(Tool 0, Spindle 1000 rpm. Edit if needed.)
T0 S1000
(Move to retract plane)
G0 Z9.5000
(Move to start position)
G0 X1.5000 Y98.5000
(Half speed feed for first line as it's being plunged)
F400.00
G1 Z0.5000
G0 X50.0000
(Up to full feed speed now the first row is finished)
F800.00
G1 Y50.0000 Z-1.4804
G1 X1.5000 Z-2.9967
(Retract tool at feed speed and finish)
G1 Z9.5000
M30
