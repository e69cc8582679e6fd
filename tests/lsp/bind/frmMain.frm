VERSION 5.00
Begin VB.Form frmMain
   Caption         =   "Main"
   Begin VB.TextBox Text1
      Text            =   ""
   End
End
Attribute VB_Name = "frmMain"
Option Explicit
Private WithEvents mCounter As Counter

Private Sub Text1_Change()
    mCounter.Add Len(Text1.Text)
End Sub

Private Sub mCounter_Changed(ByVal Value As Long)
    Text1.Text = CStr(Value)
End Sub

Private Sub Form_Load()
    Set mCounter = New Counter
    Text1_Change
End Sub
