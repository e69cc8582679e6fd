VERSION 5.00
Begin VB.Form frmRight
   Caption         =   "Right"
   Begin VB.CommandButton cmdBump
      Caption         =   "Bump"
   End
   Begin VB.Label lblCount
      Caption         =   "0"
   End
End
Attribute VB_Name = "frmRight"
Option Explicit

Private Sub cmdBump_Click()
    Bump
    ShowCount
    frmLeft.lblCount.Caption = CStr(Clicks)
End Sub

Private Sub ShowCount()
    lblCount.Caption = CStr(Clicks)
End Sub

Private Sub Form_Load()
    ShowCount
End Sub
