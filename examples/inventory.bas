' inventory.bas - stock levels for a small shop
' Reads items from the data lines and prints what needs reordering.
DEFINT A-Z
CONST MaxItems = 50, ReorderLevel = 10

DIM ItemName$(1 TO MaxItems), Stock(1 TO MaxItems)
DIM Count AS INTEGER: Count = 0

REM Load the items until the end marker
DO
	READ Name$, Qty
	IF Name$ = "*" THEN EXIT DO
	Count = Count + 1: ItemName$(Count) = Name$: Stock(Count) = Qty
LOOP

PRINT "Items to reorder:"   ' heading
FOR i = 1 TO Count
	IF Stock(i) < ReorderLevel THEN
		PRINT USING "\            \ ###"; ItemName$(i); Stock(i)
		total! = total! + (ReorderLevel - Stock(i)) * .5
	END IF
NEXT i
PRINT "Order cost: "; total!: rem half a pound a unit
Mask = &HFF: Flags = &O17 AND Mask

DATA "Bolts, 10mm", 4, "Nuts: M8", 25, "Washers ""flat""", 9
DATA "*", 0
