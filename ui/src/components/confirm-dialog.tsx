import type { ReactElement } from "react";

import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogClose,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
} from "@/components/ui/dialog";

type ConfirmDialogProps = {
  title: string;
  description: string;
  /** Started by "Confirm"; the dialog closes at once, without waiting for it. */
  onConfirm: () => void;
  /** Run by "Cancel" before the dialog closes. */
  onCancel?: () => void;
  /** "Confirm" in the destructive style. */
  destructive?: boolean;
  /** The trigger: pressing it opens the dialog. */
  children: ReactElement;
};

/**
 * The page's one confirmation dialog. Escape, a press outside the box and
 * the corner close button close it without running either action.
 */
export function ConfirmDialog({
  title,
  description,
  onConfirm,
  onCancel,
  destructive = false,
  children,
}: ConfirmDialogProps) {
  return (
    <Dialog>
      <DialogTrigger asChild>{children}</DialogTrigger>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <DialogClose asChild>
            <Button type="button" variant="secondary" onClick={onCancel}>
              Cancel
            </Button>
          </DialogClose>
          <DialogClose asChild>
            <Button variant={destructive ? "destructive" : "default"} onClick={onConfirm}>
              Confirm
            </Button>
          </DialogClose>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
